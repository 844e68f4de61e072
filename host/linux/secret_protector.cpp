/*
 * Keeps data confidential with libsodium under a 32-byte key stored in the Secret Service through
 * libsecret. protect always writes version 2: byte 2, the 8-byte key id, a 24-byte random nonce,
 * then XChaCha20-Poly1305 ciphertext and 16-byte tag, with the entropy as associated data.
 * unprotect opens version 2 with the key named by the blob's id. It opens version 1 (byte 1,
 * 12-byte nonce, AES-256-GCM ciphertext and tag) with the stored key that has no id. current_key
 * reuses the key with the smallest id or creates one.
 */
#include "linux/secret_protector.h"

#include <libsecret/secret.h>
#include <sodium.h>

#include <array>
#include <cstdio>
#include <memory>

#include "core/base64.h"

namespace solmarek::linux_host {
namespace {

constexpr std::uint8_t kAesGcmBlob = 1;
constexpr std::uint8_t kXChaChaBlob = 2;
constexpr std::size_t kKeyIdBytes = 8;
constexpr std::uint32_t kInvalidData = 0x0000000D;  // the code Windows gives for a blob that does not open
constexpr const char* kPurpose = "key-protection";

// With SECRET_SCHEMA_NONE the schema name is matched too, so lookups see only items written under
// this schema.
const SecretSchema* key_schema() {
  static const SecretSchema schema = {"com.solmarek.quillon.ProtectionKey",
                                      SECRET_SCHEMA_NONE,
                                      {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"key-id", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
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
struct ListFree {
  // Frees the list and drops the reference on each returned item.
  void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;
using SecretPtr = std::unique_ptr<gchar, SecretFree>;

// One key size for both ciphers.
static_assert(crypto_aead_aes256gcm_KEYBYTES == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
using Key = std::array<std::uint8_t, crypto_aead_xchacha20poly1305_ietf_KEYBYTES>;

struct StoredKey {
  std::string id;  // 16 lower-case hex digits; empty for the key of version-1 blobs
  Key key;
  // Key bytes are wiped whenever a StoredKey is destroyed, temporaries included.
  ~StoredKey() { sodium_memzero(key.data(), key.size()); }
};

// Takes ownership of the GError and frees it after copying its message and code.
Error from_gerror(GError* raw) {
  ErrorPtr e(raw);
  return Error{error_details(e->message, static_cast<std::uint32_t>(e->code))};
}

Error invalid(const char* text) { return Error{error_details(text, kInvalidData)}; }

// Each snprintf writes two digits and a terminator that the next call overwrites. Bytes 0x0a 0xff
// give "0aff".
std::string hex_id(const std::uint8_t* bytes) {
  char out[kKeyIdBytes * 2 + 1];
  for (std::size_t i = 0; i < kKeyIdBytes; ++i) std::snprintf(out + 2 * i, 3, "%02x", bytes[i]);
  return out;
}

// The text must decode to exactly 32 bytes; otherwise *error is set and no key is returned.
std::optional<StoredKey> decode_key(std::string id, const char* text, Error* error) {
  auto bytes = base64_decode(text);
  std::optional<StoredKey> out(StoredKey{std::move(id), {}});
  if (!bytes || bytes->size() != out->key.size()) {
    *error = invalid("Ключ защиты в хранилище секретов повреждён");
    return std::nullopt;
  }
  std::copy(bytes->begin(), bytes->end(), out->key.begin());
  sodium_memzero(bytes->data(), bytes->size());
  return out;
}

// The key stored under `id`, or nothing.
Result<std::optional<StoredKey>> lookup(const std::string& id) {
  GError* raw = nullptr;
  SecretPtr stored(secret_password_lookup_sync(key_schema(), nullptr, &raw, "purpose", kPurpose, "key-id",
                                               id.c_str(), nullptr));
  if (raw) return from_gerror(raw);
  // A missing item yields an empty optional, which is distinct from a failed lookup.
  if (!stored) return std::optional<StoredKey>{};
  Error error;
  auto key = decode_key(id, stored.get(), &error);
  if (!key) return error;
  return key;
}

// The key of version-1 blobs: the one stored without an id, or nothing.
Result<std::optional<StoredKey>> lookup_first_key() {
  GError* raw = nullptr;
  // SECRET_SEARCH_UNLOCK asks the service to unlock items so their secrets can be read.
  std::unique_ptr<GList, ListFree> items(secret_password_search_sync(
      key_schema(), static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK), nullptr, &raw,
      "purpose", kPurpose, nullptr));
  if (raw) return from_gerror(raw);
  // The first item without a key-id decides the result, whether it decodes or not.
  for (GList* it = items.get(); it; it = it->next) {
    auto* item = SECRET_RETRIEVABLE(it->data);
    GHashTable* attributes = secret_retrievable_get_attributes(item);
    const bool has_id = g_hash_table_contains(attributes, "key-id");
    g_hash_table_unref(attributes);
    if (has_id) continue;
    SecretValue* value = secret_retrievable_retrieve_secret_sync(item, nullptr, &raw);
    if (raw) return from_gerror(raw);
    if (!value) continue;
    Error error;
    const char* text = secret_value_get_text(value);
    auto key = text ? decode_key("", text, &error) : std::nullopt;
    if (!text) error = invalid("Ключ защиты в хранилище секретов повреждён");
    secret_value_unref(value);
    if (!key) return error;
    return key;
  }
  return std::optional<StoredKey>{};
}

// The smallest key id in the Secret Service, or nothing when no key with an id exists.
Result<std::optional<std::string>> smallest_key_id() {
  GError* raw = nullptr;
  std::unique_ptr<GList, ListFree> items(secret_password_search_sync(key_schema(), SECRET_SEARCH_ALL, nullptr,
                                                                     &raw, "purpose", kPurpose, nullptr));
  if (raw) return from_gerror(raw);
  std::optional<std::string> smallest;
  for (GList* it = items.get(); it; it = it->next) {
    GHashTable* attributes = secret_retrievable_get_attributes(SECRET_RETRIEVABLE(it->data));
    const auto* id = static_cast<const char*>(g_hash_table_lookup(attributes, "key-id"));
    // Only 16-character ids count. Ids written here are lower-case hex of equal length, so string
    // order is numeric order: "0a…" before "1f…".
    if (id && std::string_view(id).size() == kKeyIdBytes * 2 && (!smallest || *smallest > id)) smallest = id;
    g_hash_table_unref(attributes);
  }
  return smallest;
}

// Picking the smallest id makes instances that each stored a key settle on the same one. Traced on
// an empty service: round one finds no id and stores a key; round two returns that key, or a
// smaller one stored meanwhile. Finding none twice is an error.
Result<StoredKey> current_key(const std::function<void()>& before_create) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto id = smallest_key_id();
    if (!id) return Error{id.error()};
    if (id.value()) {
      auto key = lookup(*id.value());
      if (!key) return Error{key.error()};
      if (key.value()) return std::move(*key.value());
      continue;  // removed meanwhile: look again
    }
    if (before_create) before_create();
    // A new key under a new id: a key another instance stores meanwhile is kept beside it, never replaced.
    std::uint8_t id_bytes[kKeyIdBytes];
    randombytes_buf(id_bytes, sizeof id_bytes);
    StoredKey created{hex_id(id_bytes), {}};
    randombytes_buf(created.key.data(), created.key.size());
    std::string encoded = base64_encode(created.key);
    GError* raw = nullptr;
    secret_password_store_sync(key_schema(), SECRET_COLLECTION_DEFAULT,
                               "Solmarek Quillon: защита ключа шифрования", encoded.c_str(), nullptr, &raw,
                               "purpose", kPurpose, "key-id", created.id.c_str(), nullptr);
    // The base64 copy of the key is wiped once stored.
    sodium_memzero(encoded.data(), encoded.size());
    if (raw) return from_gerror(raw);
  }
  return invalid("В хранилище секретов нет ключа защиты");
}

// An explicit hardware_aes option overrides processor detection.
bool cpu_has_aes(const SecretServiceProtector::Options& options) {
  return options.hardware_aes ? *options.hardware_aes : crypto_aead_aes256gcm_is_available() != 0;
}

}  // namespace

Result<Bytes> SecretServiceProtector::protect(std::span<const std::uint8_t> data, std::string_view entropy) {
  // sodium_init must succeed before other libsodium calls; repeated calls are harmless.
  if (sodium_init() < 0) return Error{error_details("libsodium не запускается", 0x00000032)};
  auto key = current_key(options_.before_create);
  if (!key) return Error{key.error()};
  constexpr std::size_t kNonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
  // For 10 bytes of data the blob is 1 + 8 + 24 + 10 + 16 = 59 bytes.
  Bytes blob(1 + kKeyIdBytes + kNonce + data.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES);
  blob[0] = kXChaChaBlob;
  // The hex id goes back to raw bytes two digits at a time: "0a" gives 10.
  for (std::size_t i = 0; i < kKeyIdBytes; ++i)
    blob[1 + i] = static_cast<std::uint8_t>(std::stoul(key.value().id.substr(2 * i, 2), nullptr, 16));
  std::uint8_t* nonce = blob.data() + 1 + kKeyIdBytes;
  randombytes_buf(nonce, kNonce);
  unsigned long long written = 0;
  // Ciphertext and tag fill the blob after the nonce; the entropy is authenticated but not stored.
  crypto_aead_xchacha20poly1305_ietf_encrypt(nonce + kNonce, &written, data.data(), data.size(),
                                             reinterpret_cast<const unsigned char*>(entropy.data()),
                                             entropy.size(), nullptr, nonce, key.value().key.data());
  return blob;
}

Result<Bytes> SecretServiceProtector::unprotect(std::span<const std::uint8_t> blob,
                                                std::string_view entropy) {
  if (sodium_init() < 0) return Error{error_details("libsodium не запускается", 0x00000032)};
  const auto* ad = reinterpret_cast<const unsigned char*>(entropy.data());
  // An empty blob falls through to the version-1 checks and is refused there.
  if (!blob.empty() && blob[0] == kXChaChaBlob) {
    constexpr std::size_t kNonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
    constexpr std::size_t kHead = 1 + kKeyIdBytes + kNonce;
    // Version 2 needs at least 1 + 8 + 24 + 16 = 49 bytes; the plaintext is whatever exceeds that.
    if (blob.size() < kHead + crypto_aead_xchacha20poly1305_ietf_ABYTES)
      return invalid("Данные повреждены или имеют неизвестный формат");
    // Reading the id from the blob keeps old data readable after another key becomes current.
    auto key = lookup(hex_id(blob.data() + 1));
    if (!key) return Error{key.error()};
    if (!key.value()) return invalid("В хранилище секретов нет ключа, которым защищены данные");
    Bytes plain(blob.size() - kHead - crypto_aead_xchacha20poly1305_ietf_ABYTES);
    unsigned long long written = 0;
    // Fails on a wrong key, changed bytes or different entropy.
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(
            plain.data(), &written, nullptr, blob.data() + kHead, blob.size() - kHead, ad, entropy.size(),
            blob.data() + 1 + kKeyIdBytes, key.value()->key.data()) != 0)
      return invalid("Данные повреждены или защищены другим ключом");
    return plain;
  }
  constexpr std::size_t kHead = 1 + crypto_aead_aes256gcm_NPUBBYTES;
  // Version 1 needs at least 1 + 12 + 16 = 29 bytes.
  if (blob.size() < kHead + crypto_aead_aes256gcm_ABYTES || blob[0] != kAesGcmBlob)
    return invalid("Данные повреждены или имеют неизвестный формат");
  // The processor is checked before any secret is fetched.
  if (!cpu_has_aes(options_))
    return Error{
        error_details("AES-256-GCM недоступен на этом процессоре: блок версии 1 не открыть", 0x00000032)};
  auto key = lookup_first_key();
  if (!key) return Error{key.error()};
  if (!key.value()) return invalid("В хранилище секретов нет ключа защиты");
  Bytes plain(blob.size() - kHead - crypto_aead_aes256gcm_ABYTES);
  unsigned long long written = 0;
  if (crypto_aead_aes256gcm_decrypt(plain.data(), &written, nullptr, blob.data() + kHead, blob.size() - kHead,
                                    ad, entropy.size(), blob.data() + 1, key.value()->key.data()) != 0)
    return invalid("Данные повреждены или защищены другим ключом");
  return plain;
}

}  // namespace solmarek::linux_host
