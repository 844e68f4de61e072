// Key protection on Linux: AES-256-GCM under a random per-user key that the desktop's Secret Service keeps.
#pragma once

#include "core/key_protection.h"

namespace solmarek::linux_host {

// Blob: version byte 1, 12-byte nonce, ciphertext with its 16-byte tag; the entropy label is the
// associated data, so a blob sealed under another label does not open.
class SecretServiceProtector final : public Protector {
 public:
  Result<Bytes> protect(std::span<const std::uint8_t> data, std::string_view entropy) override;
  Result<Bytes> unprotect(std::span<const std::uint8_t> blob, std::string_view entropy) override;
};

}  // namespace solmarek::linux_host
