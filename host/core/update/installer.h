// Recognition of a verified update download: which kind of installer it is and the bytes to write.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"

namespace solmarek {

enum class InstallerKind {
  WindowsExecutable,  // "MZ"
  WindowsPackage,     // compound file: a Windows Installer package
  LinuxExecutable,    // ELF, or a "#!" script (Linux builds only)
};

struct Installer {
  InstallerKind kind;
  std::vector<std::uint8_t> bytes;
  std::string file_name;  // fixed by the host: never a path taken from the download
};

enum class TargetSystem { Windows, Linux };

// A ZIP archive yields its first member whose name ends in ".exe" or ".msi".
Result<Installer> recognise_installer(std::span<const std::uint8_t> download, TargetSystem system);

// Limit for an unpacked archive member, so a crafted archive cannot exhaust memory.
inline constexpr std::size_t kMaxInstallerSize = 512u * 1024 * 1024;

}  // namespace solmarek
