#include "windows/windows_app.h"

#include <shlobj.h>

#include <WebView2.h>

#include <iostream>
#include <memory>

#include "core/app/application.h"
#include "core/app/window.h"
#include "core/content_policy.h"
#include "core/package.h"
#include "windows/app_config.h"
#include "windows/app_window.h"
#include "windows/com.h"
#include "windows/dpapi_protector.h"
#include "windows/installer_launch.h"
#include "windows/runtime_dialog.h"
#include "windows/shell_opener.h"
#include "windows/view_config.h"
#include "windows/webview2_loader.h"
#include "windows/webview_glue.h"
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

// The window's thread is the UI thread: work is posted to it as a window message.
class WindowUiThread final : public UiThread {
 public:
  explicit WindowUiThread(AppWindow& window) : window_(window) {}
  void post(std::function<void()> work) override { window_.post(std::move(work)); }

 private:
  AppWindow& window_;
};

class ViewScripts final : public ScriptEvaluator {
 public:
  ComPtr<ICoreWebView2> view;
  void evaluate(const std::string& script) override {
    if (!view) return;
    const std::wstring wide = utf8_to_wide(script);
    view->ExecuteScript(wide.c_str(), nullptr);
  }
};

std::wstring user_data_folder() {
  PWSTR base = nullptr;
  std::wstring folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &base))) folder = base;
  CoTaskMemFree(base);
  return folder + L"\\" + utf8_to_wide(std::string(kIdentity.application_id));
}

// Relaunches this executable with the command line it was given; no handle of this process is inherited.
bool relaunch() {
  std::wstring exe(MAX_PATH, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
  if (n == 0 || n >= exe.size()) return false;
  exe.resize(n);
  std::wstring command_line = GetCommandLineW();
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(exe.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process))
    return false;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

class WindowsHost {
 public:
  WindowsHost(std::unique_ptr<AppWindow> window, std::unique_ptr<WebView2Loader> loader,
              std::vector<std::string> args)
      : window_(std::move(window)), loader_(std::move(loader)) {
    ApplicationConfig config;
    config.version = SOLMAREK_VERSION;
    config.origins = {std::string(kPrivateOrigin), std::string(kBridgeOrigin)};
    config.service_origin = SOLMAREK_SERVICE_ORIGIN;
    config.package = &client_package();
    config.update = compiled_update_config(SOLMAREK_UPDATE_ENDPOINT, SOLMAREK_UPDATE_PUBKEY, SOLMAREK_VERSION,
                                           TargetSystem::Windows);
    config.host_args = std::move(args);
    app_ = std::make_unique<Application>(
        std::move(config),
        Platform{ui_, scripts_, http_, launcher_, protector_, opener_,
                 ProcessControl{[this] { return restart(); }, [this](int s) { quit(s); }}});
  }

  ~WindowsHost() { scripts_.view = nullptr; }

  // Starts the environment; the view is made when it is ready, on this thread.
  Result<Unit> start() {
    auto done = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                             &IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        [this](HRESULT hr, ICoreWebView2Environment* environment) {
          if (FAILED(hr) || !environment) return fail(hr, "cannot start WebView2");
          environment_ = ComPtr<ICoreWebView2Environment>::share(environment);
          return environment->CreateCoreWebView2Controller(
              window_->handle(), make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                              &IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                                     [this](HRESULT result, ICoreWebView2Controller* controller) {
                                       if (FAILED(result) || !controller)
                                         return fail(result, "cannot create the web view");
                                       return on_controller(controller);
                                     })
                                     .get());
        });
    const HRESULT hr = loader_->create_environment(user_data_folder(), done.get());
    if (FAILED(hr)) return fail_now(hr);
    return Unit{};
  }

  int run() {
    window_->run();
    return failure_ ? 1 : status_;
  }

 private:
  HRESULT on_controller(ICoreWebView2Controller* controller) {
    controller_ = ComPtr<ICoreWebView2Controller>::share(controller);
    if (auto c2 = controller_.query<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2)) {
      const Rgba bg = kMainWindow.background;
      c2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{bg.a, bg.r, bg.g, bg.b});
    }
    controller_->put_Bounds(window_->client_rect());
    controller_->put_IsVisible(TRUE);
    ComPtr<ICoreWebView2Controller> bounds_target = controller_;
    window_->on_resize([bounds_target](const RECT& r) { bounds_target->put_Bounds(r); });

    ComPtr<ICoreWebView2> view;
    HRESULT hr = controller_->get_CoreWebView2(view.put());
    if (FAILED(hr) || !view) return fail(hr, "cannot reach the web view");
    scripts_.view = view;

    auto glue = ViewGlue::attach(environment_.get(), view.get(), make_view_config(*app_));
    if (!glue) {
      report(glue.error());
      return E_FAIL;
    }
    glue_ = std::move(glue.value());
    controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    return S_OK;
  }

  Result<Unit> fail_now(HRESULT hr) {
    if (runtime_missing(hr)) {
      show_runtime_missing_dialog();
      return Error{""};
    }
    return Error{"cannot start WebView2: " + windows_error_details(static_cast<std::uint32_t>(hr))};
  }

  HRESULT fail(HRESULT hr, const char* what) {
    if (runtime_missing(hr)) {
      show_runtime_missing_dialog();
      failure_ = true;
      PostQuitMessage(1);
      return S_OK;
    }
    report(std::string(what) + ": " + windows_error_details(static_cast<std::uint32_t>(hr)));
    return S_OK;
  }

  void report(const std::string& error) {
    std::cerr << "failed to run Solmarek Quillon: " << error << std::endl;
    failure_ = true;
    PostQuitMessage(1);
  }

  bool restart() {
    if (!relaunch()) return false;
    quit(0);
    return true;
  }

  void quit(int status) {
    status_ = status;
    PostQuitMessage(status);
  }

  std::unique_ptr<AppWindow> window_;
  std::unique_ptr<WebView2Loader> loader_;
  std::shared_ptr<WindowUiThread> ui_ = std::make_shared<WindowUiThread>(*window_);
  ViewScripts scripts_;
  std::shared_ptr<WinHttpClient> http_ =
      std::make_shared<WinHttpClient>(std::string(kIdentity.product_name) + " updater/" + SOLMAREK_VERSION);
  WindowsInstallerLauncher launcher_;
  DpapiProtector protector_;
  ShellOpener opener_;
  std::unique_ptr<Application> app_;
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  std::unique_ptr<ViewGlue> glue_;
  int status_ = 0;
  bool failure_ = false;
};

}  // namespace

Result<int> run_windows_host(HINSTANCE instance, std::vector<std::string> args) {
  auto loader = WebView2Loader::load();
  if (!loader) return Error{loader.error()};
  std::wstring version;
  if (const HRESULT hr = loader.value()->available_version(version); FAILED(hr)) {
    if (!runtime_missing(hr))
      return Error{"cannot find the WebView2 runtime: " +
                   windows_error_details(static_cast<std::uint32_t>(hr))};
    show_runtime_missing_dialog();
    return 1;
  }

  const WindowDescription& d = kMainWindow;
  WindowSpec spec{utf8_to_wide(std::string(d.title)),
                  d.width,
                  d.height,
                  d.min_width,
                  d.min_height,
                  RGB(d.background.r, d.background.g, d.background.b)};
  auto window = AppWindow::create(spec, instance);
  if (!window) return Error{window.error()};
  WindowsHost host(std::move(window.value()), std::move(loader.value()), std::move(args));
  if (auto started = host.start(); !started) {
    if (started.error().empty()) return 1;  // the runtime dialog was shown
    return Error{started.error()};
  }
  return host.run();
}

}  // namespace solmarek::windows_host
