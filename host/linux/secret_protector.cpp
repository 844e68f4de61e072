#include "linux/secret_protector.h"

#include <libsecret/secret.h>
#include <sodium.h>

#include <array>
#include <memory>

#include "core/base64.h"

namespace solmarek::linux_host {
namespace {

constexpr std::uint8_t kBlobVersion = 1;
constexpr std::uint32_t kInvalidData = 0x0000000D;  // the code Windows gives for a blob that does not open

const SecretSchema* key_schema() {
  static const SecretSchema schema = {
      "com.solmarek.quillon.ProtectionKey",
      SECRET_SCHEMA_NONE,
      {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &schema;
}

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};
struct SecretFree {
  void operator()(gchar* s) const { secret_password_free(s); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
using SecretPtr = std::unique_ptr<gchar, SecretFree>;

using Key = std::array<std::uint8_t, crypto_aead_aes256gcm_KEYBYTES>;

Error from_gerror(GError* raw) {
  ErrorPtr e(raw);
  return Error{error_details(e->message, static_cast<std::uint32_t>(e->code))};
}

// The per-user key from the Secret Service; with `create`, a fresh one is stored when none exists yet.
Result<Key> load_key(bool create) {
  GError* raw = nullptr;
  SecretPtr stored(
      secret_password_lookup_sync(key_schema(), nullptr, &raw, "purpose", "key-protection", nullptr));
  if (raw) return from_gerror(raw);
  Key key;
  if (stored) {
    auto bytes = base64_decode(stored.get());
    if (!bytes || bytes->size() != key.size()) {
      return Error{error_details("Ключ защиты в хранилище секретов повреждён", kInvalidData)};
    }
    std::copy(bytes->begin(), bytes->end(), key.begin());
    sodium_memzero(bytes->data(), bytes->size());
    return key;
  }
  if (!create) return Error{error_details("В хранилище секретов нет ключа защиты", kInvalidData)};
  randombytes_buf(key.data(), key.size());
  std::string encoded = base64_encode(key);
  secret_password_store_sync(key_schema(), SECRET_COLLECTION_DEFAULT,
                             "Solmarek Quillon: защита ключа шифрования", encoded.c_str(), nullptr, &raw,
                             "purpose", "key-protection", nullptr);
  sodium_memzero(encoded.data(), encoded.size());
  if (raw) return from_gerror(raw);
  return key;
}

Result<Unit> check_cipher() {
  if (sodium_init() < 0 || !crypto_aead_aes256gcm_is_available()) {
    return Error{error_details("AES-256-GCM недоступен на этом процессоре", 0x00000032)};
  }
  return Unit{};
}

}  // namespace

Result<Bytes> SecretServiceProtector::protect(std::span<const std::uint8_t> data, std::string_view entropy) {
  if (auto ok = check_cipher(); !ok) return Error{ok.error()};
  auto key = load_key(true);
  if (!key) return Error{key.error()};
  Bytes blob(1 + crypto_aead_aes256gcm_NPUBBYTES + data.size() + crypto_aead_aes256gcm_ABYTES);
  blob[0] = kBlobVersion;
  std::uint8_t* nonce = blob.data() + 1;
  randombytes_buf(nonce, crypto_aead_aes256gcm_NPUBBYTES);
  unsigned long long written = 0;
  crypto_aead_aes256gcm_encrypt(nonce + crypto_aead_aes256gcm_NPUBBYTES, &written, data.data(), data.size(),
                                reinterpret_cast<const unsigned char*>(entropy.data()), entropy.size(),
                                nullptr, nonce, key.value().data());
  sodium_memzero(key.value().data(), key.value().size());
  return blob;
}

Result<Bytes> SecretServiceProtector::unprotect(std::span<const std::uint8_t> blob,
                                                std::string_view entropy) {
  if (auto ok = check_cipher(); !ok) return Error{ok.error()};
  constexpr std::size_t kOverhead = 1 + crypto_aead_aes256gcm_NPUBBYTES + crypto_aead_aes256gcm_ABYTES;
  if (blob.size() < kOverhead || blob[0] != kBlobVersion) {
    return Error{error_details("Данные повреждены или имеют неизвестный формат", kInvalidData)};
  }
  auto key = load_key(false);
  if (!key) return Error{key.error()};
  const std::uint8_t* nonce = blob.data() + 1;
  const std::uint8_t* sealed = nonce + crypto_aead_aes256gcm_NPUBBYTES;
  const std::size_t sealed_size = blob.size() - 1 - crypto_aead_aes256gcm_NPUBBYTES;
  Bytes plain(sealed_size - crypto_aead_aes256gcm_ABYTES);
  unsigned long long written = 0;
  const int rc = crypto_aead_aes256gcm_decrypt(plain.data(), &written, nullptr, sealed, sealed_size,
                                               reinterpret_cast<const unsigned char*>(entropy.data()),
                                               entropy.size(), nonce, key.value().data());
  sodium_memzero(key.value().data(), key.value().size());
  if (rc != 0) return Error{error_details("Данные повреждены или защищены другим ключом", kInvalidData)};
  return plain;
}

}  // namespace solmarek::linux_host
