/*
 * Classifies an update download by its leading bytes and yields the bytes to write under a fixed
 * file name. Executables and installer packages are taken whole. A ZIP archive is read through its
 * end record and central directory, and its first .exe or .msi member is copied or inflated with
 * zlib. Offsets are checked against the archive size before they are read, and malformed structure
 * gives the format error.
 */
#include "core/update/installer.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace solmarek {
namespace {

constexpr std::uint8_t kCompoundFile[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

bool starts_with(std::span<const std::uint8_t> b, std::span<const std::uint8_t> sig) {
  return b.size() >= sig.size() && std::equal(sig.begin(), sig.end(), b.begin());
}

// Relies on strlen, so a text signature cannot contain a zero byte.
bool starts_with(std::span<const std::uint8_t> b, const char* text) {
  const std::size_t n = std::strlen(text);
  return b.size() >= n && std::memcmp(b.data(), text, n) == 0;
}

// ZIP fields are little-endian: bytes 0x34 0x12 read as 0x1234. Callers check that the bytes
// exist.
std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// suffix must be lowercase; only the name is folded, so "SETUP.EXE" matches ".exe".
bool ends_with_nocase(const std::string& name, std::string_view suffix) {
  if (name.size() < suffix.size()) return false;
  for (std::size_t i = 0; i < suffix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(name[name.size() - suffix.size() + i])) != suffix[i])
      return false;
  }
  return true;
}

Result<std::vector<std::uint8_t>> inflate_raw(std::span<const std::uint8_t> in, std::size_t expected) {
  std::vector<std::uint8_t> out(expected);
  z_stream z{};
  // Negative window bits select raw deflate with no zlib header, the form stored inside ZIP
  // members.
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return Error{"invalid updater binary format"};
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  // A single call with Z_FINISH into a buffer of exactly the expected size: longer output never
  // reaches Z_STREAM_END, and shorter output fails the produced check.
  const int rc = inflate(&z, Z_FINISH);
  const std::size_t produced = out.size() - z.avail_out;
  inflateEnd(&z);
  if (rc != Z_STREAM_END || produced != expected) return Error{"invalid updater binary format"};
  return out;
}

// Finds the first member named *.exe or *.msi in the central directory and unpacks it.
Result<Installer> from_zip(std::span<const std::uint8_t> zip) {
  const Error not_found{"binary for the current target not found in the archive"};
  const Error broken{"invalid updater binary format"};
  if (zip.size() < 22) return broken;
  // The end record sits in the last 64 KiB + 22 bytes (its comment is at most 65535 bytes).
  std::size_t eocd = std::string::npos;
  // 65557 is 65535 + 22, the largest comment plus the fixed record; for a 100000-byte archive the
  // scan stops at offset 34443.
  const std::size_t lowest = zip.size() > 65557 ? zip.size() - 65557 : 0;
  // Scans backwards from size - 22, the last place a 22-byte record fits, so the record nearest
  // the end wins.
  for (std::size_t i = zip.size() - 22 + 1; i-- > lowest;) {
    if (u32(zip, i) == 0x06054b50) {
      eocd = i;
      break;
    }
  }
  if (eocd == std::string::npos) return broken;
  const std::size_t entries = u16(zip, eocd + 10);
  std::size_t at = u32(zip, eocd + 16);
  for (std::size_t n = 0; n < entries; ++n) {
    // Each central entry has a 46-byte fixed part; the bounds test comes before any read at at.
    if (at > zip.size() || zip.size() - at < 46 || u32(zip, at) != 0x02014b50) return broken;
    const std::uint16_t method = u16(zip, at + 10);
    const std::uint32_t compressed = u32(zip, at + 20);
    const std::uint32_t size = u32(zip, at + 24);
    const std::size_t name_len = u16(zip, at + 28), extra_len = u16(zip, at + 30),
                      comment_len = u16(zip, at + 32);
    const std::size_t local = u32(zip, at + 42);
    if (zip.size() - at - 46 < name_len) return broken;
    const std::string name(reinterpret_cast<const char*>(zip.data() + at + 46), name_len);
    // Advances before the name test, so a skipped member still moves on to the next entry.
    at += 46 + name_len + extra_len + comment_len;
    const bool exe = ends_with_nocase(name, ".exe"), msi = ends_with_nocase(name, ".msi");
    if (!exe && !msi) continue;

    if (local > zip.size() || zip.size() - local < 30 || u32(zip, local) != 0x04034b50) return broken;
    // The data starts after the local header's own name and extra fields, whose lengths may differ
    // from the central entry's.
    const std::size_t data_at = local + 30 + u16(zip, local + 26) + u16(zip, local + 28);
    if (data_at > zip.size() || zip.size() - data_at < compressed) return broken;
    // The declared size is checked before inflate_raw allocates that many bytes.
    if (size > kMaxInstallerSize) return broken;
    const auto data = zip.subspan(data_at, compressed);
    Installer installer{exe ? InstallerKind::WindowsExecutable : InstallerKind::WindowsPackage,
                        {},
                        exe ? "solmarek-quillon-setup.exe" : "solmarek-quillon-setup.msi"};
    if (method == 0) {
      // A stored member must have equal compressed and uncompressed sizes.
      if (compressed != size) return broken;
      installer.bytes.assign(data.begin(), data.end());
    } else if (method == 8) {
      auto inflated = inflate_raw(data, size);
      if (!inflated) return Error{inflated.error()};
      installer.bytes = std::move(inflated.value());
    } else {
      return broken;
    }
    return installer;
  }
  // Reached only when the archive is well formed but no member name ends in .exe or .msi.
  return not_found;
}

}  // namespace

Result<Installer> recognise_installer(std::span<const std::uint8_t> b, TargetSystem system) {
  if (starts_with(b, "MZ")) {
    return Installer{InstallerKind::WindowsExecutable, {b.begin(), b.end()}, "solmarek-quillon-setup.exe"};
  }
  if (starts_with(b, std::span<const std::uint8_t>(kCompoundFile))) {
    return Installer{InstallerKind::WindowsPackage, {b.begin(), b.end()}, "solmarek-quillon-setup.msi"};
  }
  if (starts_with(b, "PK\x03\x04") || starts_with(b, "PK\x05\x06")) return from_zip(b);
  // The literal is split so that the hex escape stops at 7F and does not absorb "E" and "F". On
  // Windows an ELF file or a script falls through to the format error.
  if (system == TargetSystem::Linux && (starts_with(b,
                                                    "\x7F"
                                                    "ELF") ||
                                        starts_with(b, "#!"))) {
    return Installer{InstallerKind::LinuxExecutable, {b.begin(), b.end()}, "solmarek-quillon-installer"};
  }
  return Error{"invalid updater binary format"};
}

}  // namespace solmarek
