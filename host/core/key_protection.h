// Protection of a text by the operating system (the client keeps its private key this way): the commands
// secure_is_available, secure_encrypt and secure_decrypt over a platform protector.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace solmarek {

// Fixed for every release: a blob protected under one label cannot be opened under another.
inline constexpr std::string_view kEntropyLabel = "Solmarek Quillon Beta e2ee-key1";
static_assert(kEntropyLabel.size() == 31);

using Bytes = std::vector<std::uint8_t>;

// A platform's protection service; errors carry the {details} text: the system message and the code.
class Protector {
 public:
  virtual ~Protector() = default;
  virtual Result<Bytes> protect(std::span<const std::uint8_t> data, std::string_view entropy) = 0;
  virtual Result<Bytes> unprotect(std::span<const std::uint8_t> blob, std::string_view entropy) = 0;
};

// "{message} (0x0000000D)", or the code alone when there is no message.
std::string error_details(std::string_view message, std::uint32_t code);

// secure_encrypt: the Base64 of the protected UTF-8 bytes, or "DPAPI encrypt: {details}".
Result<std::string> secure_encrypt(Protector& protector, std::string_view plaintext,
                                   std::string_view entropy = kEntropyLabel);

// secure_decrypt: white space trimmed, canonical Base64, unprotected, checked to be UTF-8.
Result<std::string> secure_decrypt(Protector& protector, std::string_view ciphertext,
                                   std::string_view entropy = kEntropyLabel);

}  // namespace solmarek
