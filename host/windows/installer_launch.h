// Starts a verified update installer on Windows through the shell.
#pragma once

#include <string>
#include <vector>

#include "core/update/installer_arguments.h"

namespace solmarek::windows_host {

// ShellExecuteW with the verb "open", no owner window and SW_SHOW: the installer itself for an executable,
// msiexec for a package. True when the shell started it (a result above 32).
bool launch_installer(InstallerKind kind, InstallMode mode, const std::string& installer_path,
                      const std::vector<std::string>& host_args);

}  // namespace solmarek::windows_host
