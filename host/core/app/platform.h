// What a backend gives the application core: small interfaces over the engine and the operating system.
// Key protection (Protector), link opening (ExternalOpener) and HTTP (HttpClient) have headers of their own.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/update/installer.h"
#include "core/update/installer_arguments.h"

namespace solmarek {

// The thread that owns the window and the web view.
class UiThread {
 public:
  virtual ~UiThread() = default;
  // Runs `work` on the UI thread later; may be called from any thread.
  virtual void post(std::function<void()> work) = 0;
};

// Runs a script in the window's page (UI thread only); the result is not needed.
class ScriptEvaluator {
 public:
  virtual ~ScriptEvaluator() = default;
  virtual void evaluate(const std::string& script) = 0;
};

// Writes a verified installer into a new temporary folder and starts it with the installer arguments.
class InstallerLauncher {
 public:
  virtual ~InstallerLauncher() = default;
  // The file is complete and flushed to disk before the start; the folder is removed when the start fails.
  virtual Result<Unit> launch(const Installer& installer, InstallMode mode,
                              const std::vector<std::string>& host_args) = 0;
};

// The process facility's work: both end the current process's event loop.
struct ProcessControl {
  // Relaunches the host's executable with the same arguments and ends this process; false if it could not.
  std::function<bool()> restart;
  std::function<void(int status)> exit;
};

}  // namespace solmarek
