// The window with its WebView2 view and the application core: starts the engine, makes the view for the
// window, keeps keyboard focus in the page, makes the view again when the engine's browser process dies,
// and ends start-up with an error for every failure on the way to the first page.
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/app/application.h"
#include "core/result.h"
#include "windows/app_window.h"
#include "windows/com.h"
#include "windows/webview_glue.h"

namespace solmarek::windows_host {

// Where environments come from: the loader DLL in the product, a double in tests. It is freed last, after
// every object of the engine has been released.
class EngineStarter {
 public:
  virtual ~EngineStarter() = default;
  // Starts an environment with the user's profile; `done` gets it later on the UI thread.
  virtual HRESULT start(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) = 0;
};

struct HostServices {
  std::shared_ptr<HttpClient> http;
  InstallerLauncher& launcher;
  Protector& protector;
  ExternalOpener& opener;
  std::function<bool()> relaunch;  // starts this executable again with its arguments
};

class WebViewHost {
 public:
  WebViewHost(std::unique_ptr<AppWindow> window, std::unique_ptr<EngineStarter> engine,
              ApplicationConfig config, HostServices services);
  WebViewHost(const WebViewHost&) = delete;
  WebViewHost& operator=(const WebViewHost&) = delete;
  // The glue, the view and its controller (closed) go before the application's workers are joined and
  // before the engine's loader is freed.
  ~WebViewHost();

  // Asks for the engine; the view is made when it is ready. An error here ends start-up at once; an empty
  // error means the runtime dialog was shown.
  Result<Unit> start();

  // Runs the window until it closes (the status) or until start-up fails later (the error; empty when the
  // runtime dialog was shown).
  Result<int> run();

  AppWindow& window() { return *window_; }

 private:
  class ViewScripts final : public ScriptEvaluator {
   public:
    ComPtr<ICoreWebView2> view;
    void evaluate(const std::string& script) override;
  };

  HRESULT on_environment(std::uint64_t attempt, HRESULT hr, ICoreWebView2Environment* environment);
  HRESULT on_controller(std::uint64_t attempt, HRESULT hr, ICoreWebView2Controller* controller);
  void fail(HRESULT hr, const std::string& what);
  void fail(const std::string& error);
  void quit(int status);
  void release_view();
  void recover();

  std::unique_ptr<EngineStarter> engine_;  // first: freed last
  std::unique_ptr<AppWindow> window_;
  ViewScripts scripts_;
  std::unique_ptr<Application> app_;
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  std::unique_ptr<ViewGlue> glue_;
  std::uint64_t attempt_ = 0;  // completions of an abandoned start are ignored
  int recoveries_ = 0;
  int status_ = 0;
  std::optional<std::string> error_;
};

}  // namespace solmarek::windows_host
