// Content type of a served file: its leading bytes first, then the requested path's extension.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace solmarek {

// A recognised file signature, or nothing when the bytes are unknown or look like plain text.
std::optional<std::string_view> sniff_content_type(std::span<const std::uint8_t> head);

std::string_view content_type_by_extension(std::string_view path);

std::string_view content_type_for(std::string_view requested_path, std::span<const std::uint8_t> bytes);

}  // namespace solmarek
