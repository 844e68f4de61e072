// Starts a verified update installer on Linux from a new temporary folder.
#pragma once

#include "core/app/platform.h"

namespace solmarek::linux_host {

class LinuxInstallerLauncher final : public InstallerLauncher {
 public:
  Result<Unit> launch(const Installer& installer, InstallMode mode,
                      const std::vector<std::string>& host_args) override;
};

}  // namespace solmarek::linux_host
