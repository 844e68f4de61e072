/*
 * Tests update rules that need no network: semantic-version precedence, update-manifest parsing
 * and platform choice, installer recognition from leading bytes or from a ZIP archive, and Windows
 * command-line building for installers. A local ZIP writer uses zlib to build archives in memory.
 * This lets the installer tests feed stored and deflated members, path-like names and damaged
 * bytes to recognise_installer.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include "core/update/installer.h"
#include "core/update/installer_arguments.h"
#include "core/update/manifest.h"
#include "core/update/semver.h"

using namespace solmarek;

// Every pair is checked both ways, so precedence must be antisymmetric. Numeric identifiers
// compare as numbers (beta.2 < beta.11) and alphanumeric ones as text (rc > beta). A prerelease
// ranks below its release, more fields win when the shared ones are equal, and build metadata
// after + is ignored.
TEST(SemVer, Precedence) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  } cases[] = {
      {"1.8.0", "1.8.0", 0},
      {"1.8.1", "1.8.0", 1},
      {"1.10.0", "1.9.9", 1},
      {"2.0.0", "10.0.0", -1},
      {"1.8.0-beta", "1.8.0", -1},
      {"1.8.0-alpha", "1.8.0-alpha.1", -1},
      {"1.8.0-alpha.1", "1.8.0-alpha.beta", -1},
      {"1.8.0-beta.2", "1.8.0-beta.11", -1},
      {"1.8.0-rc.1", "1.8.0-beta.11", 1},
      {"1.8.0+build.5", "1.8.0+other", 0},
  };
  for (const auto& c : cases) {
    const auto a = parse_semver(c.a), b = parse_semver(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    EXPECT_EQ(compare_precedence(*a, *b), c.order) << c.a << " vs " << c.b;
    EXPECT_EQ(compare_precedence(*b, *a), -c.order) << c.b << " vs " << c.a;
  }
  // Rejected: too few or too many parts, a leading zero in a number or numeric prerelease, and an
  // empty prerelease, identifier or build. A v prefix and non-digits also fail, as does a 20-digit
  // major too large for a 64-bit integer, whose maximum is 18446744073709551615.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "v1.2.3", "1.2.x",
                          "1.2.3-a..b", "1.2.3+", "99999999999999999999.0.0"}) {
    EXPECT_FALSE(parse_semver(bad)) << bad;
  }
}

// Manifests come in two shapes: per-platform entries under platforms, or a top-level url and
// signature used for any target. A target missing from the platforms object fails with an error
// naming that target.
TEST(UpdateManifest, ShapesAndPlatformChoice) {
  auto m = parse_update_manifest(R"({"version":"1.7.8","notes":"a\nb","pub_date":"2026-07-19T12:00:00Z",
    "platforms":{"windows-x86_64":{"url":"https://x/setup.exe","signature":"c2ln"}}})");
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(m.value().notes, "a\nb");
  EXPECT_EQ(select_platform(m.value(), {"windows-x86_64"}).value().url, "https://x/setup.exe");
  auto missing = select_platform(m.value(), {"linux-x86_64"});
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().find("linux-x86_64"), std::string::npos);

  auto top = parse_update_manifest(R"({"version":"2.0.0","url":"https://x/i","signature":"s"})");
  ASSERT_TRUE(top.ok());
  EXPECT_EQ(select_platform(top.value(), {"linux-x86_64"}).value().signature, "s");

  // Parse failures: not a JSON object, a version that is missing, not a string or not semver, no
  // url and signature anywhere, platforms that is not an object, an entry without a signature, and
  // notes that are not a string.
  for (const char* bad :
       {"", "[]", "null", "{", R"({"notes":"x"})", R"({"version":5})", R"({"version":"1.2"})",
        R"({"version":"1.2.3"})", R"({"version":"1.2.3","platforms":[]})",
        R"({"version":"1.2.3","platforms":{"linux-x86_64":{"url":"u"}}})",
        R"({"version":"1.2.3","notes":7,"url":"u","signature":"s"})"}) {
    EXPECT_FALSE(parse_update_manifest(bad).ok()) << bad;
  }
}

namespace {

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

// Little-endian, as ZIP stores numbers: put16(v, 0x0102) appends 0x02 then 0x01.
void put16(std::vector<std::uint8_t>& v, std::uint16_t x) {
  v.push_back(x & 0xFF);
  v.push_back(x >> 8);
}
void put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back((x >> (8 * i)) & 0xFF);
}

// One archive entry; deflate selects method 8 (deflate) instead of 0 (stored).
struct Member {
  std::string name;
  std::string data;
  bool deflate;
};

// A ZIP archive written the way archivers write it: local headers, then the central directory.
std::vector<std::uint8_t> zip_of(const std::vector<Member>& members) {
  std::vector<std::uint8_t> out, central;
  for (const auto& m : members) {
    std::string stored = m.data;
    if (m.deflate) {
      z_stream z{};
      // Negative window bits give raw deflate with no zlib header or trailer, as ZIP members need.
      // The output buffer exceeds compressBound, so a single Z_FINISH call finishes the stream.
      deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
      std::string buf(compressBound(m.data.size()) + 64, '\0');
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(m.data.data()));
      z.avail_in = m.data.size();
      z.next_out = reinterpret_cast<Bytef*>(buf.data());
      z.avail_out = buf.size();
      deflate(&z, Z_FINISH);
      buf.resize(z.total_out);
      deflateEnd(&z);
      stored = buf;
    }
    // Offset of this local header, which the matching central-directory entry stores. Sizes are
    // narrowed to 32 bits, which is ample for these tests.
    const std::uint32_t offset = out.size();
    // The CRC covers the uncompressed data, not the stored bytes.
    const std::uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(m.data.data()), m.data.size());
    // Local header: signature, version needed, flags, method, zeroed time and date, CRC,
    // compressed and uncompressed sizes, name length and an empty extra field, followed by the
    // name and the data.
    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, 0);
    put16(out, m.deflate ? 8 : 0);
    put32(out, 0);
    put32(out, crc);
    put32(out, stored.size());
    put32(out, m.data.size());
    put16(out, m.name.size());
    put16(out, 0);
    out.insert(out.end(), m.name.begin(), m.name.end());
    out.insert(out.end(), stored.begin(), stored.end());
    // The central entry repeats the method, CRC and sizes, adds zeroed comment, disk and attribute
    // fields, and points back to the local header's offset.
    put32(central, 0x02014b50);
    put16(central, 20);
    put16(central, 20);
    put16(central, 0);
    put16(central, m.deflate ? 8 : 0);
    put32(central, 0);
    put32(central, crc);
    put32(central, stored.size());
    put32(central, m.data.size());
    put16(central, m.name.size());
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put32(central, 0);
    put32(central, offset);
    central.insert(central.end(), m.name.begin(), m.name.end());
  }
  const std::uint32_t cd = out.size();
  out.insert(out.end(), central.begin(), central.end());
  // End record: both disk numbers zero, the entry counts, the central directory's size and its
  // offset, and no comment.
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, members.size());
  put16(out, members.size());
  put32(out, central.size());
  put32(out, cd);
  put16(out, 0);
  return out;
}

}  // namespace

// Accepted formats depend on the target system: the shebang script counts as an executable on
// Linux only, and ELF is refused on Windows. Accepted bytes come back unchanged, and every refusal
// gives the same error text.
TEST(Installer, RecognisedByLeadingBytes) {
  struct Case {
    std::string data;
    TargetSystem system;
    bool ok;
    InstallerKind kind;
  } cases[] = {
      {"MZ\x90\x00rest", TargetSystem::Windows, true, InstallerKind::WindowsExecutable},
      {std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1msi", 11), TargetSystem::Windows, true,
       InstallerKind::WindowsPackage},
      {"\x7F"
       "ELF\x02\x01",
       TargetSystem::Linux, true, InstallerKind::LinuxExecutable},
      {"#!/bin/sh\necho", TargetSystem::Linux, true, InstallerKind::LinuxExecutable},
      {"#!/bin/sh\necho", TargetSystem::Windows, false, {}},
      {"\x7F"
       "ELF",
       TargetSystem::Windows,
       false,
       {}},
      {"hello", TargetSystem::Linux, false, {}},
      {"", TargetSystem::Linux, false, {}},
  };
  for (const auto& c : cases) {
    auto r = recognise_installer(bytes(c.data), c.system);
    ASSERT_EQ(r.ok(), c.ok) << c.data;
    if (c.ok) {
      EXPECT_EQ(r.value().kind, c.kind);
      EXPECT_EQ(r.value().bytes, bytes(c.data));
    } else {
      EXPECT_EQ(r.error(), "invalid updater binary format");
    }
  }
}

// The first member that is an installer wins. readme.txt is skipped, the upper-case .EXE counts,
// and second.msi is never reached. The 100000-byte deflated body comes back intact, and the
// member's own path, ../ parts included, is replaced by a fixed file_name.
TEST(Installer, ZipYieldsItsFirstInstallerMemberUnderAFixedName) {
  const std::string big(100000, 'x');
  auto r = recognise_installer(zip_of({{"readme.txt", "hi", false},
                                       {"../../../../tmp/evil.EXE", "MZ" + big, true},
                                       {"second.msi", "msi", false}}),
                               TargetSystem::Windows);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r.value().kind, InstallerKind::WindowsExecutable);
  EXPECT_EQ(r.value().bytes, bytes("MZ" + big));
  EXPECT_EQ(r.value().file_name, "solmarek-quillon-setup.exe");

  auto msi = recognise_installer(zip_of({{"C:\\abs\\setup.msi", "package", false}}), TargetSystem::Windows);
  ASSERT_TRUE(msi.ok());
  EXPECT_EQ(msi.value().kind, InstallerKind::WindowsPackage);
  EXPECT_EQ(msi.value().file_name.find('\\'), std::string::npos);

  // A directory entry named setup.exe/ is not an installer, so an archive holding only it and a
  // text file fails.
  EXPECT_EQ(
      recognise_installer(zip_of({{"a.txt", "x", false}, {"setup.exe/", "", false}}), TargetSystem::Windows)
          .error(),
      "binary for the current target not found in the archive");
}

// Each truncation, down to 10 bytes, must be refused rather than read past the end of the buffer.
TEST(Installer, DamagedArchivesAreRefusedWithoutReadingOutside) {
  auto good = zip_of({{"setup.exe", std::string(5000, 'M'), true}});
  for (std::size_t cut : {good.size() - 1, good.size() - 30, good.size() / 2, std::size_t{10}}) {
    std::vector<std::uint8_t> truncated(good.begin(), good.begin() + cut);
    EXPECT_FALSE(recognise_installer(truncated, TargetSystem::Windows).ok()) << cut;
  }
  auto lying = good;
  lying[lying.size() - 6] = 0xFF;  // central directory offset points past the end
  EXPECT_FALSE(recognise_installer(lying, TargetSystem::Windows).ok());
  auto wrong_size = zip_of({{"setup.exe", "MZ", false}});
  wrong_size[22] = 0x7F;  // the local header's compressed size no longer matters; the central one decides
  EXPECT_TRUE(recognise_installer(wrong_size, TargetSystem::Windows).ok());
}

// An argument is quoted when it is empty, holds a space, tab or quote, or starts with /.
// Backslashes are doubled only before a quote or the closing quote. Example: the text a\"b becomes
// "a\\\"b", where the single backslash doubles and the quote gets its own backslash.
TEST(WindowsArguments, QuotingFollowsTheCommandLineRules) {
  struct Case {
    const char* arg;
    const char* quoted;
  } cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"/flag", "\"/flag\""},
      {"C:\\Program Files\\x", "\"C:\\Program Files\\x\""},
      {"ends\\ with\\", "\"ends\\ with\\\\\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},
      {"tab\there", "\"tab\there\""},
      {"back\\slash", "back\\slash"},
  };
  for (const auto& c : cases) EXPECT_EQ(quote_windows_argument(c.arg), c.quoted) << c.arg;
}

// Executable modes add /P /R for passive, /S /R for quiet and nothing for basic UI, then /UPDATE
// /ARGS and the quoted host arguments. A package gets /i with the quoted path and passes the host
// arguments through LAUNCHAPPARGS with each inner quote doubled. msiexec_path adds a backslash
// only when one is missing. The Linux form is an argument vector, so "a b" stays unquoted.
TEST(WindowsArguments, InstallerParameters) {
  const std::vector<std::string> host = {"--profile", "my dir", "/x"};
  EXPECT_EQ(
      windows_parameters(InstallerKind::WindowsExecutable, InstallMode::Passive, "C:\\t\\setup.exe", host),
      "/P /R /UPDATE /ARGS --profile \"my dir\" \"/x\"");
  EXPECT_EQ(windows_parameters(InstallerKind::WindowsExecutable, InstallMode::Quiet, "x", {}),
            "/S /R /UPDATE /ARGS");
  EXPECT_EQ(windows_parameters(InstallerKind::WindowsExecutable, InstallMode::BasicUi, "x", {}),
            "/UPDATE /ARGS");
  EXPECT_EQ(windows_parameters(InstallerKind::WindowsPackage, InstallMode::Passive, "C:\\Temp dir\\setup.msi",
                               host),
            "/i \"C:\\Temp dir\\setup.msi\" /passive /promptrestart AUTOLAUNCHAPP=True "
            "LAUNCHAPPARGS=\"--profile \"\"my dir\"\" \"\"/x\"\"\"");
  EXPECT_EQ(msiexec_path("C:\\windows\\system32"), "C:\\windows\\system32\\msiexec.exe");
  EXPECT_EQ(msiexec_path("C:\\windows\\system32\\"), "C:\\windows\\system32\\msiexec.exe");
  EXPECT_EQ(msiexec_path(""), "msiexec.exe");
  EXPECT_EQ(installer_arguments(InstallerKind::LinuxExecutable, InstallMode::Passive, "/tmp/i", {"a b"}),
            (std::vector<std::string>{"/P", "/R", "/UPDATE", "/ARGS", "a b"}));
}
