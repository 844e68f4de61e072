/*
 * Starts the Windows host: it loads the WebView2 loader, checks that a runtime is installed,
 * creates the main window and fills an ApplicationConfig from build-time macros. It then hands the
 * window, a loader-backed engine starter, the config and the platform services to WebViewHost, and
 * calls its start and then its run. An error with empty text means a dialog has already been
 * shown, so the process exits with status 1 and reports nothing more.
 */
#include "windows/windows_app.h"

#include <shlobj.h>

#include <WebView2.h>

#include <memory>

#include "core/app/application.h"
#include "core/app/window.h"
#include "core/content_policy.h"
#include "core/package.h"
#include "windows/app_config.h"
#include "windows/app_window.h"
#include "windows/dpapi_protector.h"
#include "windows/installer_launch.h"
#include "windows/runtime_dialog.h"
#include "windows/shell_opener.h"
#include "windows/webview2_loader.h"
#include "windows/webview_host.h"
#include "windows/windows_error.h"
#include "windows/winhttp_client.h"

#ifndef SOLMAREK_SERVICE_ORIGIN
#error "SOLMAREK_SERVICE_ORIGIN must be set by the build"
#endif
#ifndef SOLMAREK_UPDATE_ENDPOINT
#error "SOLMAREK_UPDATE_ENDPOINT must be set by the build"
#endif
#ifndef SOLMAREK_UPDATE_PUBKEY
#error "SOLMAREK_UPDATE_PUBKEY must be set by the build"
#endif
#ifndef SOLMAREK_VERSION
#error "SOLMAREK_VERSION must be set by the build"
#endif

namespace solmarek::windows_host {

namespace {

// Builds the path LocalAppData plus the application id. If the folder lookup fails, the base stays
// empty and the result begins with the separator.
std::wstring user_data_folder() {
  PWSTR base = nullptr;
  std::wstring folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &base))) folder = base;
  // The docs require CoTaskMemFree whether or not the lookup succeeded, so it runs on both paths.
  CoTaskMemFree(base);
  return folder + L"\\" + utf8_to_wide(std::string(kIdentity.application_id));
}

// Relaunches this executable with the command line it was given; no handle of this process is inherited.
bool relaunch() {
  std::wstring exe(MAX_PATH, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
  // GetModuleFileNameW returns the buffer size when it truncates, so a path of MAX_PATH characters
  // or more fails here rather than launching a cut-off name.
  if (n == 0 || n >= exe.size()) return false;
  exe.resize(n);
  // This is a copy, because CreateProcessW may write into its command-line argument.
  std::wstring command_line = GetCommandLineW();
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(exe.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process))
    return false;
  // Both handles are closed at once and the child keeps running, so true only means that the
  // process was created.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

// The installed runtime through the loader DLL, with this user's profile of the application.
class LoaderStarter final : public EngineStarter {
 public:
  explicit LoaderStarter(std::unique_ptr<WebView2Loader> loader) : loader_(std::move(loader)) {}
  HRESULT start(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) override {
    // The profile folder is computed again on each start.
    return loader_->create_environment(user_data_folder(), done);
  }

 private:
  std::unique_ptr<WebView2Loader> loader_;
};

}  // namespace

Result<int> run_windows_host(HINSTANCE instance, std::vector<std::string> args) {
  auto loader = WebView2Loader::load();
  if (!loader) return Error{loader.error()};
  std::wstring version;
  if (const HRESULT hr = loader.value()->available_version(version); FAILED(hr)) {
    // Only a missing runtime shows the dialog and exits with status 1. Any other failure of the
    // version query becomes an error that carries the system's text for the code.
    if (!runtime_missing(hr))
      return Error{"cannot find the WebView2 runtime: " +
                   windows_error_details(static_cast<std::uint32_t>(hr))};
    show_runtime_missing_dialog();
    return 1;
  }

  auto window = AppWindow::create(main_window_spec(), instance);
  if (!window) return Error{window.error()};
  ApplicationConfig config;
  config.version = SOLMAREK_VERSION;
  config.origins = {std::string(kPrivateOrigin), std::string(kBridgeOrigin)};
  config.service_origin = SOLMAREK_SERVICE_ORIGIN;
  config.package = &client_package();
  config.update = compiled_update_config(SOLMAREK_UPDATE_ENDPOINT, SOLMAREK_UPDATE_PUBKEY, SOLMAREK_VERSION,
                                         TargetSystem::Windows);
  config.host_args = std::move(args);
  WindowsInstallerLauncher launcher;
  DpapiProtector protector;
  ShellOpener opener;
  WebViewHost host(std::move(window.value()), std::make_unique<LoaderStarter>(std::move(loader.value())),
                   std::move(config),
                   HostServices{std::make_shared<WinHttpClient>(), launcher, protector, opener, relaunch});
  if (auto started = host.start(); !started) {
    if (started.error().empty()) return 1;  // the runtime dialog was shown
    return Error{started.error()};
  }
  auto status = host.run();
  // This uses the same empty-error convention as start: the host has already reported the problem,
  // so only the exit status 1 is left.
  if (!status && status.error().empty()) return 1;
  return status;
}

}  // namespace solmarek::windows_host
