// DPAPI protection, Windows error texts and the shell opener, run under Wine.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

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
  // The empty string is included, to show that empty plaintext round-trips too.
  for (const std::string text : {"", "{\"kty\":\"EC\"}", "Закрытый ключ 🔑 ü"}) {
    auto enc = secure_encrypt(p, text);
    ASSERT_TRUE(enc.ok()) << enc.error();
    EXPECT_TRUE(base64_decode(enc.value()).has_value());
    // Leading CR, LF and space and a trailing tab must be ignored before base64 decoding.
    auto dec = secure_decrypt(p, "\r\n " + enc.value() + "\t");
    ASSERT_TRUE(dec.ok()) << dec.error();
    EXPECT_EQ(dec.value(), text);
  }
}

TEST(Dpapi, AnotherEntropyLabelIsRefusedWithTheSystemText) {
  DpapiProtector p;
  auto enc = secure_encrypt(p, "secret");
  ASSERT_TRUE(enc.ok());
  // A different entropy label makes DPAPI reject the blob with ERROR_INVALID_DATA. The error text
  // is the prefix followed by windows_error_details for that code.
  auto dec = secure_decrypt(p, enc.value(), "Solmarek Quillon Beta e2ee-key2");
  ASSERT_FALSE(dec.ok());
  EXPECT_EQ(dec.error(), "DPAPI decrypt: " + windows_error_details(ERROR_INVALID_DATA));
  EXPECT_NE(dec.error().find("(0x0000000D)"), std::string::npos) << dec.error();
  // This length check passes only if some system message comes before the hexadecimal code.
  EXPECT_GT(dec.error().size(), std::string("DPAPI decrypt: (0x0000000D)").size()) << "no system text";
}

TEST(Dpapi, EmptyOrDamagedCiphertextFailsWithTheDecryptText) {
  DpapiProtector p;
  // Empty input is not rejected as bad base64: it reaches the DPAPI step and fails there with that
  // step's prefix.
  auto empty = secure_decrypt(p, "");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().rfind("DPAPI decrypt: ", 0), 0u) << empty.error();
  auto enc = secure_encrypt(p, "secret").value();
  auto bytes = *base64_decode(enc);
  bytes.resize(bytes.size() / 2);  // a truncated blob
  auto damaged = secure_decrypt(p, base64_encode(bytes));
  ASSERT_FALSE(damaged.ok());
  EXPECT_EQ(damaged.error().rfind("DPAPI decrypt: ", 0), 0u);
  // Text that is not base64 fails before DPAPI, with a fixed message of its own.
  EXPECT_EQ(secure_decrypt(p, "not base64!").error(), "Повреждённый зашифрованный блок (не base64)");
}

TEST(Dpapi, NonTextPlaintextIsReported) {
  DpapiProtector p;
  // These two bytes are not valid UTF-8: 0xC3 opens a two-byte sequence, but 0x28 is not a
  // continuation byte.
  auto enc = secure_encrypt(p, std::string("\xC3\x28", 2));
  ASSERT_TRUE(enc.ok());
  // Encryption accepts any bytes; the text check happens only after decrypting.
  EXPECT_EQ(secure_decrypt(p, enc.value()).error(), "Расшифрованные данные не являются текстом");
}

TEST(WindowsErrorText, SystemMessageThenCodeInEightUpperCaseHexDigits) {
  const std::string text = windows_error_details(ERROR_ACCESS_DENIED);
  EXPECT_NE(text.find("(0x00000005)"), std::string::npos) << text;
  // The system text must not end in a newline.
  EXPECT_NE(text.back(), '\n');
  EXPECT_EQ(windows_error_details(0xE0FFFFFF), "0xE0FFFFFF");  // no system text for this code
}

TEST(ShellOpener, AShellFailureIsReportedAsTheOpenText) {
  ShellOpener opener;
  // A path that does not exist makes the shell open fail, so open returns false.
  EXPECT_FALSE(opener.open("C:\\no\\such\\folder\\nothing-here.solmarek-test"));
  // The ftp scheme is refused with a fixed message.
  auto r = open_external(opener, "ftp://example.com/");
  EXPECT_EQ(r.error(), "Разрешены только http/https-ссылки");
}

TEST(InstallerLaunch, AnInstallerThatCannotStartIsReported) {
  EXPECT_FALSE(launch_installer(InstallerKind::WindowsExecutable, InstallMode::Passive,
                                "C:\\no\\such\\folder\\setup.exe", {"--x"}));
}

TEST(InstallerLaunch, MsiexecComesFromTheSystemFolderNotTheEnvironment) {
  wchar_t system[MAX_PATH];
  const UINT n = GetSystemDirectoryW(system, MAX_PATH);
  ASSERT_GT(n, 0u);
  // A planted SYSTEMROOT must not change the result, because the expected path comes from
  // GetSystemDirectoryW.
  ASSERT_TRUE(SetEnvironmentVariableW(L"SYSTEMROOT", L"C:\\planted"));
  const std::string program = msiexec_program();
  // A null value deletes the variable.
  SetEnvironmentVariableW(L"SYSTEMROOT", nullptr);
  EXPECT_EQ(program, wide_to_utf8(std::wstring(system, n)) + "\\msiexec.exe");
  EXPECT_TRUE(std::filesystem::exists(utf8_to_wide(program))) << program;
}

TEST(InstallerLaunch, AnInstallerThatDoesNotStartLeavesNoTemporaryFolder) {
  // A private temporary folder, so that only this launch's folder could appear in it.
  wchar_t base[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, base);
  ASSERT_GT(n, 0u);
  const std::filesystem::path temp = std::filesystem::path(std::wstring(base, n)) / L"solmarek-launch-test";
  std::filesystem::remove_all(temp);
  std::filesystem::create_directories(temp);
  // GetTempPathW reads TMP first and then TEMP. Setting both makes any temporary folder the
  // launcher creates land inside temp.
  ASSERT_TRUE(SetEnvironmentVariableW(L"TMP", temp.wstring().c_str()));
  ASSERT_TRUE(SetEnvironmentVariableW(L"TEMP", temp.wstring().c_str()));
  // "MZ" and nothing a loader can start.
  Installer broken{InstallerKind::WindowsExecutable, std::vector<std::uint8_t>(4096, 0), "setup.exe"};
  broken.bytes[0] = 'M';
  broken.bytes[1] = 'Z';
  WindowsInstallerLauncher launcher;
  // The launch fails because the file starts with MZ but holds nothing the loader can start.
  auto r = launcher.launch(broken, InstallMode::Passive, {"--x"});
  EXPECT_FALSE(r.ok());
  // Any folder created for this launch must already be removed when the launch fails.
  EXPECT_TRUE(std::filesystem::is_empty(temp)) << "the installer's folder was left behind";
  std::filesystem::remove_all(temp);
}
