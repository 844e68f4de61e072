// The arguments an update installer is started with, and the Windows command-line quoting they need.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/update/installer.h"

namespace solmarek {

enum class InstallMode { Passive, Quiet, BasicUi };

// Quotes one argument so that CommandLineToArgvW gives it back unchanged. Arguments without white space,
// '/', or '"' (and not empty) stay as they are.
std::string quote_windows_argument(std::string_view arg);

// The argument list after the installer's own name. For a Windows package the list starts with "/i" and
// the package path, and the program to run is msiexec (see msiexec_path).
std::vector<std::string> installer_arguments(InstallerKind kind, InstallMode mode,
                                             std::string_view installer_path,
                                             const std::vector<std::string>& host_args);

// The same list as one Windows command-line parameter string.
std::string windows_parameters(InstallerKind kind, InstallMode mode, std::string_view installer_path,
                               const std::vector<std::string>& host_args);

// "<system folder>\msiexec.exe", or "msiexec.exe" when the system folder is unknown.
std::string msiexec_path(std::string_view system_directory);

}  // namespace solmarek
