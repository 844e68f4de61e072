/*
 * Starts WebView2 as a chain of asynchronous steps: start() asks for an environment,
 * on_environment asks for a controller, and on_controller sets up the view and attaches the glue
 * that loads the page. Each start gets a number in attempt_, and every completion and posted task
 * checks that number, so callbacks from an abandoned start do nothing. fail() keeps the first
 * error, releases the view and ends the message loop; run() returns that error or the status set
 * by quit().
 */
#include "windows/webview_host.h"

#include "core/app/window.h"
#include "windows/runtime_dialog.h"
#include "windows/view_config.h"
#include "windows/webview2_loader.h"
#include "windows/windows_error.h"

namespace solmarek::windows_host {
namespace {

// A browser process that keeps dying is not recovered from forever: the host then ends with an error.
constexpr int kMaxRecoveries = 3;

std::string hresult_text(HRESULT hr) { return windows_error_details(static_cast<std::uint32_t>(hr)); }

}  // namespace

void WebViewHost::ViewScripts::evaluate(const std::string& script) {
  if (!view) return;
  const std::wstring wide = utf8_to_wide(script);
  view->ExecuteScript(wide.c_str(), nullptr);
}

WebViewHost::WebViewHost(std::unique_ptr<AppWindow> window, std::unique_ptr<EngineStarter> engine,
                         ApplicationConfig config, HostServices services)
    : engine_(std::move(engine)), window_(std::move(window)) {
  // Relaunching counts as done only when a relaunch function exists and reports success; this
  // process then quits with status 0.
  app_ = std::make_unique<Application>(
      std::move(config), Platform{window_->ui_thread(), scripts_, std::move(services.http), services.launcher,
                                  services.protector, services.opener,
                                  ProcessControl{[this, relaunch = std::move(services.relaunch)] {
                                                   if (!relaunch || !relaunch()) return false;
                                                   quit(0);
                                                   return true;
                                                 },
                                                 [this](int status) { quit(status); }}});
  // Before the controller exists, this and the other window handlers do nothing.
  window_->on_resize([this](const RECT& r) {
    if (controller_) controller_->put_Bounds(r);
  });
  // Focus goes into the page, not only at creation: after Alt+Tab or a taskbar click too.
  window_->on_focus([this] {
    if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  });
  // The engine places its popups (select lists, tooltips) from the parent's position.
  window_->on_move([this] {
    if (controller_) controller_->NotifyParentWindowPositionChanged();
  });
}

WebViewHost::~WebViewHost() {
  release_view();
  // Joins the update workers; what they still post is dropped, since the window is gone or going.
  app_.reset();
  window_.reset();
  engine_.reset();
}

Result<Unit> WebViewHost::start() {
  // The number captured here is compared with attempt_ when the environment arrives.
  const std::uint64_t attempt = ++attempt_;
  auto done = make_handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                           &IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [this, attempt](HRESULT hr, ICoreWebView2Environment* environment) {
        return on_environment(attempt, hr, environment);
      });
  const HRESULT hr = engine_->start(done.get());
  if (SUCCEEDED(hr)) return Unit{};
  // The empty error text tells callers, recover() among them, that the dialog was already shown.
  if (runtime_missing(hr)) {
    show_runtime_missing_dialog();
    return Error{""};
  }
  return Error{"cannot start WebView2: " + hresult_text(hr)};
}

Result<int> WebViewHost::run() {
  window_->run();
  if (error_) return Error{*error_};
  return status_;
}

HRESULT WebViewHost::on_environment(std::uint64_t attempt, HRESULT hr,
                                    ICoreWebView2Environment* environment) {
  // Skips a completion from an earlier attempt, for example one started before recover() released
  // its view.
  if (attempt != attempt_) return S_OK;
  if (FAILED(hr) || !environment) {
    // A success with no environment is reported as E_POINTER, so fail() still gets a failing code.
    fail(FAILED(hr) ? hr : E_POINTER, "cannot start WebView2");
    return S_OK;
  }
  environment_ = ComPtr<ICoreWebView2Environment>::share(environment);
  auto done = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                           &IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      [this, attempt](HRESULT result, ICoreWebView2Controller* controller) {
        return on_controller(attempt, result, controller);
      });
  if (const HRESULT created = environment->CreateCoreWebView2Controller(window_->handle(), done.get());
      FAILED(created))
    fail(created, "cannot create the web view");
  return S_OK;
}

HRESULT WebViewHost::on_controller(std::uint64_t attempt, HRESULT hr, ICoreWebView2Controller* controller) {
  if (attempt != attempt_) return S_OK;
  if (FAILED(hr) || !controller) {
    fail(FAILED(hr) ? hr : E_POINTER, "cannot create the web view");
    return S_OK;
  }
  controller_ = ComPtr<ICoreWebView2Controller>::share(controller);
  // Controller2 is optional; without it the engine's default background stays. COREWEBVIEW2_COLOR
  // takes alpha first.
  if (auto c2 = controller_.query<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2)) {
    const Rgba bg = kMainWindow.background;
    c2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{bg.a, bg.r, bg.g, bg.b});
  }
  controller_->put_Bounds(window_->client_rect());
  controller_->put_IsVisible(TRUE);

  ComPtr<ICoreWebView2> view;
  hr = controller_->get_CoreWebView2(view.put());
  if (FAILED(hr) || !view) {
    fail(FAILED(hr) ? hr : E_POINTER, "cannot reach the web view");
    return S_OK;
  }
  scripts_.view = view;

  ViewConfig config = make_view_config(*app_);
  // Both run from the engine's handlers: the work is posted, so the glue is never released inside one.
  config.failed = [this, attempt](const std::string& error) {
    window_->post([this, attempt, error] {
      if (attempt == attempt_) fail(error);
    });
  };
  config.engine_lost = [this, attempt] {
    window_->post([this, attempt] {
      if (attempt == attempt_) recover();
    });
  };
  auto glue = ViewGlue::attach(environment_.get(), view.get(), std::move(config));
  if (!glue) {
    fail(glue.error());
    return S_OK;
  }
  glue_ = std::move(glue.value());
  controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  return S_OK;
}

void WebViewHost::fail(HRESULT hr, const std::string& what) {
  // A runtime lost at a later step ends with the dialog and status 1, and error_ stays unset.
  if (runtime_missing(hr)) {
    show_runtime_missing_dialog();
    quit(1);
    return;
  }
  fail(what + ": " + hresult_text(hr));
}

void WebViewHost::fail(const std::string& error) {
  // Only the first error is kept, so run() reports the failure that started the shutdown.
  if (!error_) error_ = error;
  release_view();
  PostQuitMessage(1);
}

void WebViewHost::quit(int status) {
  status_ = status;
  PostQuitMessage(status);
}

void WebViewHost::release_view() {
  glue_.reset();
  scripts_.view = nullptr;
  // The glue is released before Close, so its destructor removes its handlers while the view is
  // still open.
  if (controller_) controller_->Close();
  controller_ = nullptr;
  environment_ = nullptr;
}

void WebViewHost::recover() {
  // Recoveries are never reset, so with a limit of 3 the fourth loss ends the host with "the web
  // engine stopped 4 times".
  if (++recoveries_ > kMaxRecoveries) {
    fail("the web engine stopped " + std::to_string(recoveries_) + " times");
    return;
  }
  release_view();
  // start() increments attempt_, so late completions from the lost view are ignored.
  if (auto started = start(); !started) {
    if (started.error().empty()) {
      quit(1);  // the runtime went away: its dialog was shown
      return;
    }
    fail(started.error());
  }
}

}  // namespace solmarek::windows_host
