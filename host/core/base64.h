// Standard Base64 (RFC 4648 section 4) with '=' padding.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace solmarek {

std::string base64_encode(std::span<const std::uint8_t> bytes);
std::string base64_encode(std::string_view bytes);

// Canonical decoding only: whole four-character groups, padding exactly as encoding makes it and no
// set bits in the unused low bits of the last character. Anything else yields nothing.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace solmarek
