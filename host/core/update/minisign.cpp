/*
 * Reads minisign public key and signature texts and checks data against them with libsodium's
 * Ed25519. verify_update_signature Base64-decodes both inputs into file text and requires UTF-8.
 * It then parses the key into a key id and a 32-byte key, and the signature into its kind, key id,
 * 64-byte signature, trusted comment and global signature. minisign_verify then demands matching
 * key ids, checks the file signature and finally the global signature. Every failure maps to one
 * of the fixed message constants.
 */
#include "core/update/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <vector>

#include "core/base64.h"
#include "core/utf8.h"

namespace solmarek {
namespace {

constexpr std::string_view kInvalidEncoding = "Invalid encoding in minisign data";
constexpr std::string_view kUnsupported = "This signature algorithm is not supported by this implementation";
constexpr std::string_view kOtherKey = "The signature was created with a different key than the one provided";
constexpr std::string_view kFailed = "The signature verification failed";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

// Splits on '\n' and strips one trailing '\r' per line. Text ending in a single newline gives no
// empty last line, and empty text gives no lines.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Copies N bytes starting at `at`; the caller's length checks guarantee at + N never passes the
// end.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, const std::vector<std::uint8_t>& in, std::size_t at) {
  std::copy(in.begin() + static_cast<std::ptrdiff_t>(at), in.begin() + static_cast<std::ptrdiff_t>(at + N),
            out.begin());
}

// sodium_init returns 1 when it has already run, so any non-negative result counts as ready on
// repeated calls.
bool sodium_ready() { return sodium_init() >= 0; }

}  // namespace

Result<MinisignPublicKey> parse_minisign_public_key(std::string_view text) {
  auto lines = lines_of(text);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.empty() || lines.size() > 2) return Error{std::string(kInvalidEncoding)};
  // rfind with position 0 is a prefix test; a single line is taken as the bare key line.
  if (lines.size() == 2 && lines[0].rfind("untrusted comment:", 0) != 0)
    return Error{std::string(kInvalidEncoding)};
  const auto bytes = base64_decode(lines.back());
  // 42 bytes are 2 algorithm bytes, an 8-byte key id and a 32-byte key.
  if (!bytes || bytes->size() != 42) return Error{std::string(kInvalidEncoding)};
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return Error{std::string(kUnsupported)};
  MinisignPublicKey key;
  copy_into(key.key_id, *bytes, 2);
  copy_into(key.key, *bytes, 10);
  return key;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
  auto lines = lines_of(text);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  // Line order is untrusted comment, signature, trusted comment, global signature.
  if (lines.size() != 4 || lines[0].rfind("untrusted comment:", 0) != 0 ||
      lines[2].substr(0, kTrustedPrefix.size()) != kTrustedPrefix)
    return Error{std::string(kInvalidEncoding)};
  const auto sig = base64_decode(lines[1]);
  const auto global = base64_decode(lines[3]);
  // The signature line holds 2 + 8 + 64 = 74 bytes, and the global signature is exactly 64.
  if (!sig || sig->size() != 74 || !global || global->size() != 64)
    return Error{std::string(kInvalidEncoding)};
  MinisignSignature out;
  // "Ed" signs the data itself, and "ED" signs its digest.
  if ((*sig)[0] == 'E' && (*sig)[1] == 'd') {
    out.prehashed = false;
  } else if ((*sig)[0] == 'E' && (*sig)[1] == 'D') {
    out.prehashed = true;
  } else {
    return Error{std::string(kUnsupported)};
  }
  copy_into(out.key_id, *sig, 2);
  copy_into(out.signature, *sig, 10);
  out.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  copy_into(out.global_signature, *global, 0);
  return out;
}

Result<Unit> minisign_verify(const MinisignPublicKey& key, const MinisignSignature& signature,
                             std::span<const std::uint8_t> data) {
  if (!sodium_ready()) return Error{std::string(kFailed)};
  // Mismatched key ids are reported before any cryptographic work.
  if (key.key_id != signature.key_id) return Error{std::string(kOtherKey)};
  int rc;
  if (signature.prehashed) {
    // The digest is the unkeyed 64-byte generic hash, and the Ed25519 signature is checked over
    // it.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest;
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    rc =
        crypto_sign_verify_detached(signature.signature.data(), digest.data(), digest.size(), key.key.data());
  } else {
    rc = crypto_sign_verify_detached(signature.signature.data(), data.data(), data.size(), key.key.data());
  }
  if (rc != 0) return Error{std::string(kFailed)};
  // The global signature covers the 64 signature bytes followed by the trusted comment text, so an
  // edited comment fails even when the file signature holds.
  std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(),
                                  key.key.data()) != 0)
    return Error{std::string(kFailed)};
  return Unit{};
}

Result<Unit> verify_update_signature(std::string_view public_key_base64, std::string_view signature_base64,
                                     std::span<const std::uint8_t> data) {
  const auto key_bytes = base64_decode(public_key_base64);
  if (!key_bytes) return Error{"Invalid Base64 in the update public key"};
  const auto sig_bytes = base64_decode(signature_base64);
  if (!sig_bytes) return Error{"Invalid Base64 in the update signature"};
  // The decoded bytes are the text of the key and .sig files, which the parsers read line by line.
  const std::string key_text(key_bytes->begin(), key_bytes->end());
  const std::string sig_text(sig_bytes->begin(), sig_bytes->end());
  if (!is_valid_utf8(key_text)) return Error{std::string(kInvalidEncoding)};
  // This error quotes the Base64 input as given.
  if (!is_valid_utf8(sig_text)) {
    return Error{
        "The signature " + std::string(signature_base64) +
        " could not be decoded, please check if it is a valid base64 string. The signature must be the "
        "contents of the `.sig` file generated by the Quillon bundler, as a string."};
  }
  auto key = parse_minisign_public_key(key_text);
  if (!key) return Error{key.error()};
  auto signature = parse_minisign_signature(sig_text);
  if (!signature) return Error{signature.error()};
  return minisign_verify(key.value(), signature.value(), data);
}

}  // namespace solmarek
