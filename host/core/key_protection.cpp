/*
 * Wraps a Protector. Encryption protects the text's UTF-8 bytes under the entropy label and
 * Base64-encodes the blob. Decryption reverses this and refuses output that is not valid UTF-8.
 * Failures become Error messages, with the protector's details prefixed by the direction.
 */
#include "core/key_protection.h"

#include <cstdio>

#include "core/base64.h"
#include "core/utf8.h"

namespace solmarek {

std::string error_details(std::string_view message, std::uint32_t code) {
  char hex[16];
  // "0x%08X" yields ten characters plus the terminator, which fits the 16-byte buffer; code 13
  // gives "0x0000000D".
  std::snprintf(hex, sizeof hex, "0x%08X", code);
  if (message.empty()) return hex;
  return std::string(message) + " (" + hex + ")";
}

Result<std::string> secure_encrypt(Protector& protector, std::string_view plaintext,
                                   std::string_view entropy) {
  auto blob =
      protector.protect(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(plaintext.data()),
                                                      plaintext.size()),
                        entropy);
  if (!blob) return Error{"DPAPI encrypt: " + blob.error()};
  return base64_encode(blob.value());
}

Result<std::string> secure_decrypt(Protector& protector, std::string_view ciphertext,
                                   std::string_view entropy) {
  // Surrounding Unicode white space is trimmed before decoding, so a copied ciphertext with a
  // trailing newline still decodes.
  const auto bytes = base64_decode(trim_unicode_space(ciphertext));
  if (!bytes) return Error{"Повреждённый зашифрованный блок (не base64)"};
  auto plain = protector.unprotect(*bytes, entropy);
  if (!plain) return Error{"DPAPI decrypt: " + plain.error()};
  std::string text(plain.value().begin(), plain.value().end());
  if (!is_valid_utf8(text)) return Error{"Расшифрованные данные не являются текстом"};
  return text;
}

}  // namespace solmarek
