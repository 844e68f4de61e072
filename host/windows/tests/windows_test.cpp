// DPAPI protection, Windows error texts and the shell opener, run under Wine.
#include <windows.h>

#include <gtest/gtest.h>

#include "core/base64.h"
#include "core/key_protection.h"
#include "core/open_external.h"
#include "windows/dpapi_protector.h"
#include "windows/installer_launch.h"
#include "windows/shell_opener.h"
#include "windows/windows_error.h"

using namespace solmarek;
using namespace solmarek::windows_host;

TEST(Dpapi, RoundTripsTextIncludingNonAscii) {
  DpapiProtector p;
  for (const std::string text : {"", "{\"kty\":\"EC\"}", "Закрытый ключ 🔑 ü"}) {
    auto enc = secure_encrypt(p, text);
    ASSERT_TRUE(enc.ok()) << enc.error();
    EXPECT_TRUE(base64_decode(enc.value()).has_value());
    auto dec = secure_decrypt(p, "\r\n " + enc.value() + "\t");
    ASSERT_TRUE(dec.ok()) << dec.error();
    EXPECT_EQ(dec.value(), text);
  }
}

TEST(Dpapi, AnotherEntropyLabelIsRefusedWithTheSystemText) {
  DpapiProtector p;
  auto enc = secure_encrypt(p, "secret");
  ASSERT_TRUE(enc.ok());
  auto dec = secure_decrypt(p, enc.value(), "Solmarek Quillon Beta e2ee-key2");
  ASSERT_FALSE(dec.ok());
  EXPECT_EQ(dec.error(), "DPAPI decrypt: " + windows_error_details(ERROR_INVALID_DATA));
  EXPECT_NE(dec.error().find("(0x0000000D)"), std::string::npos) << dec.error();
  EXPECT_GT(dec.error().size(), std::string("DPAPI decrypt: (0x0000000D)").size()) << "no system text";
}

TEST(Dpapi, EmptyOrDamagedCiphertextFailsWithTheDecryptText) {
  DpapiProtector p;
  auto empty = secure_decrypt(p, "");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().rfind("DPAPI decrypt: ", 0), 0u) << empty.error();
  auto enc = secure_encrypt(p, "secret").value();
  auto bytes = *base64_decode(enc);
  bytes.resize(bytes.size() / 2);  // a truncated blob
  auto damaged = secure_decrypt(p, base64_encode(bytes));
  ASSERT_FALSE(damaged.ok());
  EXPECT_EQ(damaged.error().rfind("DPAPI decrypt: ", 0), 0u);
  EXPECT_EQ(secure_decrypt(p, "not base64!").error(), "Повреждённый зашифрованный блок (не base64)");
}

TEST(Dpapi, NonTextPlaintextIsReported) {
  DpapiProtector p;
  auto enc = secure_encrypt(p, std::string("\xC3\x28", 2));
  ASSERT_TRUE(enc.ok());
  EXPECT_EQ(secure_decrypt(p, enc.value()).error(), "Расшифрованные данные не являются текстом");
}

TEST(WindowsErrorText, SystemMessageThenCodeInEightUpperCaseHexDigits) {
  const std::string text = windows_error_details(ERROR_ACCESS_DENIED);
  EXPECT_NE(text.find("(0x00000005)"), std::string::npos) << text;
  EXPECT_NE(text.back(), '\n');
  EXPECT_EQ(windows_error_details(0xE0FFFFFF), "0xE0FFFFFF");  // no system text for this code
}

TEST(ShellOpener, AShellFailureIsReportedAsTheOpenText) {
  ShellOpener opener;
  EXPECT_FALSE(opener.open("C:\\no\\such\\folder\\nothing-here.solmarek-test"));
  auto r = open_external(opener, "ftp://example.com/");
  EXPECT_EQ(r.error(), "Разрешены только http/https-ссылки");
}

TEST(InstallerLaunch, AnInstallerThatCannotStartIsReported) {
  EXPECT_FALSE(launch_installer(InstallerKind::WindowsExecutable, InstallMode::Passive,
                                "C:\\no\\such\\folder\\setup.exe", {"--x"}));
}
