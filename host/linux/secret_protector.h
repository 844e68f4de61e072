// Key protection on Linux: a random per-user key that the desktop's Secret Service keeps seals the text.
#pragma once

#include <functional>
#include <optional>

#include "core/key_protection.h"

namespace solmarek::linux_host {

// Blob version 2 (written): 8-byte key id, 24-byte nonce, XChaCha20-Poly1305 ciphertext with its tag; any
// CPU. Blob version 1 (read only): 12-byte nonce, AES-256-GCM ciphertext with its tag, under the key stored
// without an id; opening it needs AES-NI. The entropy label is the associated data in both, so a blob
// sealed under another label does not open.
//
// Keys are stored under their own ids and never replaced: two instances that start together may each
// create one, every blob names its key, and both converge on the key with the smallest id.
class SecretServiceProtector final : public Protector {
 public:
  struct Options {
    std::optional<bool> hardware_aes;     // whether AES-256-GCM can run; asked of the CPU when unset
    std::function<void()> before_create;  // runs when no key was found, just before one is created
  };
  SecretServiceProtector() = default;
  explicit SecretServiceProtector(Options options) : options_(std::move(options)) {}

  Result<Bytes> protect(std::span<const std::uint8_t> data, std::string_view entropy) override;
  Result<Bytes> unprotect(std::span<const std::uint8_t> blob, std::string_view entropy) override;

 private:
  Options options_;
};

}  // namespace solmarek::linux_host
