// Runs against the real Secret Service of the private D-Bus session that host/test.sh starts.
#include "linux/secret_protector.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>
#include <sodium.h>

#include <array>

#include "core/base64.h"
#include "core/key_protection.h"

using namespace solmarek;
using solmarek::linux_host::SecretServiceProtector;

TEST(SecretServiceProtector, RoundTripsThroughTheSecretService) {
  SecretServiceProtector p;
  const std::string text = "{\"kty\":\"EC\",\"crv\":\"P-256\",\"d\":\"закрытый ключ\"}";
  auto enc = secure_encrypt(p, text);
  ASSERT_TRUE(enc.ok()) << enc.error();
  EXPECT_EQ(enc.value().find(text), std::string::npos);
  auto dec = secure_decrypt(p, "\n " + enc.value() + " \n");
  ASSERT_TRUE(dec.ok()) << dec.error();
  EXPECT_EQ(dec.value(), text);
  // The per-user key is stable: a second protector opens the first one's blob.
  SecretServiceProtector again;
  EXPECT_EQ(secure_decrypt(again, enc.value()).value(), text);
}

TEST(SecretServiceProtector, TamperedOrForeignBlobsFailWithDetails) {
  SecretServiceProtector p;
  auto blob = p.protect(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("abc"), 3),
                        kEntropyLabel);
  ASSERT_TRUE(blob.ok()) << blob.error();
  auto flipped = blob.value();
  flipped.back() ^= 1;
  EXPECT_FALSE(p.unprotect(flipped, kEntropyLabel).ok());
  auto other_label = p.unprotect(blob.value(), "Solmarek Quillon Beta e2ee-key2");
  ASSERT_FALSE(other_label.ok());
  EXPECT_NE(other_label.error().find("(0x0000000D)"), std::string::npos);
  EXPECT_EQ(secure_decrypt(p, "").error().rfind("DPAPI decrypt: ", 0), 0u);
}

TEST(NoSecretService, EncryptAndDecryptFailClearly) {
  SecretServiceProtector p;
  auto enc = secure_encrypt(p, "secret");
  ASSERT_FALSE(enc.ok());
  EXPECT_EQ(enc.error().rfind("DPAPI encrypt: ", 0), 0u) << enc.error();
  EXPECT_NE(enc.error().find("(0x"), std::string::npos) << enc.error();
  auto dec = secure_decrypt(p, "AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA==");
  ASSERT_FALSE(dec.ok());
  EXPECT_EQ(dec.error().rfind("DPAPI decrypt: ", 0), 0u) << dec.error();
}

namespace {

using Key = std::array<std::uint8_t, crypto_aead_aes256gcm_KEYBYTES>;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

}  // namespace

TEST(SecretServiceProtector, TwoFirstRunInstancesKeepEachOthersKey) {
  // Instance B runs its whole first protect while instance A is between finding no key and creating one:
  // the moment two instances started together reach. A's new key must not replace B's.
  Result<Bytes> sealed_by_b = Error{"not run"};
  SecretServiceProtector a(SecretServiceProtector::Options{std::nullopt, [&] {
                                                             SecretServiceProtector b;
                                                             sealed_by_b =
                                                                 b.protect(bytes_of("from B"), kEntropyLabel);
                                                           }});
  auto sealed_by_a = a.protect(bytes_of("from A"), kEntropyLabel);
  ASSERT_NE(sealed_by_b.ok() ? "" : sealed_by_b.error(), "not run") << "the keyring was not empty";
  ASSERT_TRUE(sealed_by_a.ok()) << sealed_by_a.error();
  ASSERT_TRUE(sealed_by_b.ok()) << sealed_by_b.error();
  SecretServiceProtector later;
  EXPECT_EQ(text_of(later.unprotect(sealed_by_b.value(), kEntropyLabel).value()), "from B");
  EXPECT_EQ(text_of(later.unprotect(sealed_by_a.value(), kEntropyLabel).value()), "from A");
  // From now on both instances seal under one key: the one with the smaller id.
  const auto next_a = a.protect(bytes_of("x"), kEntropyLabel).value();
  const auto next_b = later.protect(bytes_of("y"), kEntropyLabel).value();
  EXPECT_TRUE(std::equal(next_a.begin() + 1, next_a.begin() + 9, next_b.begin() + 1));
}

TEST(SecretServiceProtector, WorksWithoutHardwareAesAndOpensVersionOneBlobs) {
  SecretServiceProtector no_aes(SecretServiceProtector::Options{false, {}});
  auto blob = no_aes.protect(bytes_of("ключ"), kEntropyLabel);
  ASSERT_TRUE(blob.ok()) << blob.error();
  EXPECT_EQ(blob.value()[0], 2);
  EXPECT_EQ(text_of(no_aes.unprotect(blob.value(), kEntropyLabel).value()), "ключ");

  // A version-1 blob: AES-256-GCM under the key stored without an id, as earlier releases wrote it.
  ASSERT_GE(sodium_init(), 0);
  if (!crypto_aead_aes256gcm_is_available())
    GTEST_SKIP() << "this CPU has no AES-NI to write a version-1 blob";
  Key key;
  randombytes_buf(key.data(), key.size());
  const std::string encoded = base64_encode(key);
  GError* error = nullptr;
  SecretSchema schema{};
  schema.name = "com.solmarek.quillon.ProtectionKey";
  schema.flags = SECRET_SCHEMA_NONE;
  schema.attributes[0] = {"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING};
  ASSERT_TRUE(secret_password_store_sync(&schema, SECRET_COLLECTION_DEFAULT, "v1", encoded.c_str(), nullptr,
                                         &error, "purpose", "key-protection", nullptr));
  const Bytes plain = bytes_of("старый ключ");
  Bytes v1(1 + crypto_aead_aes256gcm_NPUBBYTES + plain.size() + crypto_aead_aes256gcm_ABYTES);
  v1[0] = 1;
  randombytes_buf(v1.data() + 1, crypto_aead_aes256gcm_NPUBBYTES);
  crypto_aead_aes256gcm_encrypt(v1.data() + 1 + crypto_aead_aes256gcm_NPUBBYTES, nullptr, plain.data(),
                                plain.size(), reinterpret_cast<const unsigned char*>(kEntropyLabel.data()),
                                kEntropyLabel.size(), nullptr, v1.data() + 1, key.data());
  SecretServiceProtector p;
  EXPECT_EQ(text_of(p.unprotect(v1, kEntropyLabel).value()), "старый ключ");
  // New blobs never use the id-less key, and without AES-NI a version-1 blob is refused with a reason.
  EXPECT_EQ(p.protect(bytes_of("z"), kEntropyLabel).value()[0], 2);
  auto refused = no_aes.unprotect(v1, kEntropyLabel);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("AES-256-GCM"), std::string::npos) << refused.error();
}
