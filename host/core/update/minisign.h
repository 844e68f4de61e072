// minisign signatures: the public key and signature files and their verification with Ed25519.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"

namespace solmarek {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id;
  std::array<std::uint8_t, 32> key;
};

struct MinisignSignature {
  bool prehashed;  // "ED": the signature covers the BLAKE2b-512 digest of the file
  std::array<std::uint8_t, 8> key_id;
  std::array<std::uint8_t, 64> signature;
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature;
};

// The text of a public key file (comment line, key line) or of its second line alone.
Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text);
Result<MinisignSignature> parse_minisign_signature(std::string_view text);

// Verifies `data` against both signatures; errors are the texts the update window shows.
Result<Unit> minisign_verify(const MinisignPublicKey& key, const MinisignSignature& signature,
                             std::span<const std::uint8_t> data);

// The whole update check of a download: the configured key and the manifest's signature, both Base64 of
// their files' text, then verification.
Result<Unit> verify_update_signature(std::string_view public_key_base64, std::string_view signature_base64,
                                     std::span<const std::uint8_t> data);

}  // namespace solmarek
