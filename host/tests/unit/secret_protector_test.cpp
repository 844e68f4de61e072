// Runs against the real Secret Service of the private D-Bus session that host/test.sh starts.
#include "linux/secret_protector.h"

#include <gtest/gtest.h>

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
