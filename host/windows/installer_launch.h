// Starts a verified update installer on Windows through the shell, from a new temporary folder.
#pragma once

#include <string>
#include <vector>

#include "core/app/platform.h"

namespace solmarek::windows_host {

// The system's msiexec: "<system folder>\msiexec.exe" from GetSystemDirectoryW, never from the environment.
std::string msiexec_program();

// ShellExecuteW with the verb "open", no owner window and SW_SHOW: the installer itself for an executable,
// msiexec for a package. True when the shell started it (a result above 32).
bool launch_installer(InstallerKind kind, InstallMode mode, const std::string& installer_path,
                      const std::vector<std::string>& host_args);

class WindowsInstallerLauncher final : public InstallerLauncher {
 public:
  Result<Unit> launch(const Installer& installer, InstallMode mode,
                      const std::vector<std::string>& host_args) override;
};

}  // namespace solmarek::windows_host
