// The host with a real Win32 window and the application core, against doubles of the engine: start-up
// failures end the program with their message, focus follows activation, a crashed engine process is
// recovered from, and shutdown releases the engine in order with an update check still in flight.
#include <windows.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "core/app/application.h"
#include "core/content_policy.h"
#include "core/package.h"
#include "webview2_doubles.h"
#include "windows/dpapi_protector.h"
#include "windows/installer_launch.h"
#include "windows/shell_opener.h"
#include "windows/webview_host.h"

using namespace solmarek;
using namespace solmarek::windows_host;
using namespace solmarek::windows_host::testing;

namespace {

// What the engine's loader saw when it was freed.
struct EngineLog {
  bool freed = false;
  bool controller_closed_before = false;
  ULONG controller_refs_at_free = 0;
  ULONG webview_refs_at_free = 0;
};

// Stands in for the engine's loader. start() only stores the completion handler in
// environment_done, so nothing happens until a test calls environment_ready, which invokes that
// stored handler.
class FakeEngine final : public EngineStarter {
 public:
  FakeEngine(EngineLog& log, FakeController& controller, FakeWebView& webview)
      : log_(log), controller_(controller), webview_(webview) {}
  // The host owns this object, so this destructor runs when the host lets go of the engine. It
  // reads controller_ and webview_, which stay valid because the fixture declares them before
  // host, and members are destroyed in reverse order.
  ~FakeEngine() override {
    log_.freed = true;
    log_.controller_closed_before = controller_.closed;
    log_.controller_refs_at_free = controller_.refs();
    log_.webview_refs_at_free = webview_.refs();
  }
  // Each call is counted so tests can see that a browser-process crash starts the engine again;
  // the registration token is thrown away.
  HRESULT start(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) override {
    ++starts;
    EventRegistrationToken ignored{};
    return environment_done.add(done, &ignored);
  }
  int starts = 0;
  Slot<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> environment_done;

 private:
  EngineLog& log_;
  FakeController& controller_;
  FakeWebView& webview_;
};

// An update endpoint that answers only when the test lets it.
class HeldHttp final : public HttpClient {
 public:
  // Marks entry and wakes any waiter, then blocks the calling thread until release(). returned_ is
  // set only after the wait, so it shows whether that thread ran to the end.
  Result<HttpResponse> get(const HttpRequest&, const ChunkHandler&) override {
    std::unique_lock lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    // The predicate covers spurious wakeups and also the case where release() ran before this wait
    // began.
    changed_.wait(lock, [this] { return released_; });
    returned_ = true;
    return HttpResponse{204, "No Content", {}, {}};
  }
  // Blocks the test thread until some caller is inside get(), so the request is known to be in
  // flight.
  void wait_until_entered() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return entered_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  bool returned() {
    std::lock_guard lock(mutex_);
    return returned_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false, released_ = false, returned_ = false;
};

// Runs what is waiting in this thread's queue (posted work included), without waiting for more.
void run_pending_messages() {
  MSG msg;
  // With PM_REMOVE and no wait flag, PeekMessageW returns at once on an empty queue, so this never
  // blocks.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // Taking WM_QUIT off the queue would hide the exit status from host->run(), so it is posted
    // again and draining stops.
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));  // left for the host's own loop
      return;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// Each test starts with a started host that has a real window and a FakeEngine. Because members
// are destroyed in reverse order, host goes first, before the doubles and services it refers to.
class WebViewHostTest : public ::testing::Test {
 public:
  FakeEnvironment environment;
  FakeWebView webview;
  FakeController controller;
  EngineLog log;
  FakeEngine* engine = nullptr;
  // Shared with the host through HostServices, so the test can still release and query it after
  // host is reset.
  std::shared_ptr<HeldHttp> http = std::make_shared<HeldHttp>();
  WindowsInstallerLauncher launcher;
  DpapiProtector protector;
  ShellOpener opener;
  std::unique_ptr<WebViewHost> host;

  // After start() the engine has only been asked to start. The page comes up only when a test
  // drives environment_ready, controller_ready and finish_script, in that order.
  void SetUp() override {
    controller.webview = &webview;
    auto window = AppWindow::create(main_window_spec(), GetModuleHandleW(nullptr));
    ASSERT_TRUE(window.ok()) << window.error();
    auto owned = std::make_unique<FakeEngine>(log, controller, webview);
    // This raw pointer is valid only while host holds the engine; once host is reset it dangles
    // until SetUp replaces it.
    engine = owned.get();
    ApplicationConfig config;
    config.version = "1.8.0";
    config.origins = {kOrigin, "http://ipc.solmarek.localhost"};
    config.service_origin = "http://127.0.0.1:8080";
    config.package = &client_package();
    config.update.endpoints = {"https://service.example/quillon-updater.json"};
    config.update.current_version = "1.8.0";
    config.update.targets = {"windows-x86_64"};
    config.update.system = TargetSystem::Windows;
    config.host_args = {"solmarek-quillon.exe"};
    host = std::make_unique<WebViewHost>(std::move(window.value()), std::move(owned), std::move(config),
                                         HostServices{http, launcher, protector, opener, nullptr});
    ASSERT_TRUE(host->start().ok());
  }

  void TearDown() override {
    // Tests whose loop already ended leave no window, and closing is skipped for them.
    if (host && IsWindow(host->window().handle())) close_and_run();
  }

  HWND hwnd() { return host->window().handle(); }
  void environment_ready(HRESULT hr = S_OK) {
    // On failure the handler gets a null environment along with the failing HRESULT.
    engine->environment_done.handler->Invoke(hr, SUCCEEDED(hr) ? &environment : nullptr);
  }
  void controller_ready(HRESULT hr = S_OK) {
    environment.controller_done.handler->Invoke(hr, SUCCEEDED(hr) ? &controller : nullptr);
  }
  // Drives the three asynchronous steps in the order the host waits for them. After the bridge
  // script completes, the host makes its first navigation, which the crash test counts.
  void page_ready() {
    environment_ready();
    controller_ready();
    webview.finish_script();
  }
  // The queue is drained after the callback so that any work the host posts in reaction runs
  // before the test checks.
  void crash(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    FakeProcessFailedArgs args;
    args.kind = kind;
    webview.process_failed.handler->Invoke(&webview, &args);
    run_pending_messages();
  }
  Result<int> close_and_run() {
    // Posting WM_CLOSE before run() means the loop finds it as its first message.
    PostMessageW(hwnd(), WM_CLOSE, 0, 0);
    return host->run();
  }
};

TEST_F(WebViewHostTest, EveryStartUpFailureEndsTheProgramWithItsMessage) {
  // This fixture's host is the first case; each further case gets a host of its own.
  struct Case {
    const char* name;
    std::function<void(WebViewHostTest&)> fail;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"environment", [](WebViewHostTest& t) { t.environment_ready(E_ACCESSDENIED); },
       "cannot start WebView2: "},
      {"controller refused at once",
       [](WebViewHostTest& t) {
         // controller_result makes the creation call itself fail, as opposed to its later
         // completion in the next case.
         t.environment.controller_result = E_OUTOFMEMORY;
         t.environment_ready();
       },
       "cannot create the web view: "},
      {"controller completion",
       [](WebViewHostTest& t) {
         t.environment_ready();
         t.controller_ready(E_ABORT);
       },
       "cannot create the web view: "},
      {"script refused at once",
       [](WebViewHostTest& t) {
         // Same split for the bridge script: the add call fails here, its completion fails in the
         // next case.
         t.webview.script_result = E_INVALIDARG;
         t.environment_ready();
         t.controller_ready();
       },
       "cannot install the bridge: "},
      {"script completion",
       [](WebViewHostTest& t) {
         t.environment_ready();
         t.controller_ready();
         t.webview.finish_script(E_FAIL);
       },
       "cannot install the bridge: "},
      {"first navigation",
       [](WebViewHostTest& t) {
         t.webview.navigate_result = E_ACCESSDENIED;
         t.environment_ready();
         t.controller_ready();
         t.webview.finish_script();
       },
       "cannot open the client: "},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // The first case uses the fixture's host as it stands. Later ones tear it down, reset the
    // three result codes to S_OK and run SetUp again.
    if (i > 0) {
      TearDown();
      host.reset();
      environment.controller_result = S_OK;
      webview.script_result = webview.navigate_result = S_OK;
      SetUp();
    }
    cases[i].fail(*this);
    // The loop ends by itself: nobody closes the window.
    const auto status = host->run();
    ASSERT_FALSE(status.ok()) << cases[i].name;
    // rfind starting at position 0 can only match at index 0, so this is a prefix test.
    EXPECT_EQ(status.error().rfind(cases[i].message, 0), 0u) << cases[i].name << ": " << status.error();
    // Every failing HRESULT used here has its top bit set, so its hex form begins with 0x8; this
    // checks the code is part of the message.
    EXPECT_NE(status.error().find("0x8"), std::string::npos) << status.error();
  }
}

TEST_F(WebViewHostTest, ActivationAndFocusGoIntoThePageAndMovesReachTheView) {
  page_ready();
  const int at_start = controller.focus_moves;
  EXPECT_GE(at_start, 1);  // at creation
  // Deactivation must leave focus alone.
  SendMessageW(hwnd(), WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), 0);
  EXPECT_EQ(controller.focus_moves, at_start);
  // Alt+Tab or a taskbar click activates the window; a click on its frame too.
  SendMessageW(hwnd(), WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), 0);
  EXPECT_GT(controller.focus_moves, at_start);
  const int after_activation = controller.focus_moves;
  // Each WM_SETFOCUS moves focus exactly once.
  SendMessageW(hwnd(), WM_SETFOCUS, 0, 0);
  EXPECT_EQ(controller.focus_moves, after_activation + 1);

  RECT r{};
  GetWindowRect(hwnd(), &r);
  // SWP_NOACTIVATE keeps activation out of it, so only the move is counted.
  SetWindowPos(hwnd(), nullptr, r.left + 40, r.top + 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_GE(controller.parent_moves, 1);
  SetWindowPos(hwnd(), nullptr, 0, 0, 900, 700, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  const RECT client = host->window().client_rect();
  // The view's bounds follow the client area after a resize, not the window rectangle.
  EXPECT_EQ(controller.bounds.right, client.right);
  EXPECT_EQ(controller.bounds.bottom, client.bottom);

  const auto status = close_and_run();
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_EQ(status.value(), 0);
}

TEST_F(WebViewHostTest, ACrashedRendererReloadsAndADeadBrowserProcessGetsANewView) {
  page_ready();
  crash(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
  crash(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
  // Both renderer failure kinds reload the same view, one reload each.
  EXPECT_EQ(webview.reloads, 2);
  crash(COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED);  // the engine restarts it itself
  EXPECT_EQ(webview.reloads, 2);
  // No engine restart for renderer or GPU failures.
  EXPECT_EQ(engine->starts, 1);

  // The browser process takes the view with it: the old controller is closed and a new one made.
  const auto navigations = [&] {
    return std::count_if(webview.calls.begin(), webview.calls.end(),
                         [](const std::string& c) { return c.starts_with("navigate "); });
  };
  // The single navigation so far comes from page_ready.
  EXPECT_EQ(navigations(), 1);
  crash(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  EXPECT_TRUE(controller.closed);
  EXPECT_EQ(engine->starts, 2);
  // Cleared so the same double can stand in for the controller the restarted engine creates.
  controller.closed = false;
  page_ready();
  EXPECT_EQ(navigations(), 2);
  // An answer over the new view shows the bridge was installed again.
  send_message(webview, LR"({"id":1,"cmd":"plugin:app|version","args":{}})");
  ASSERT_EQ(webview.posted.size(), 1u);
  EXPECT_NE(webview.posted[0].find("1.8.0"), std::string::npos);

  // An engine that keeps dying ends the program with an error instead of a dead window.
  for (int i = 0; i < 3; ++i) {
    // page_ready follows only the first two crashes. After the third, run() returns with an error
    // instead of a message loop.
    crash(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
    if (i < 2) page_ready();
  }
  const auto status = host->run();
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.error().find("the web engine stopped"), std::string::npos) << status.error();
}

TEST_F(WebViewHostTest, ShutdownWithACheckInFlightReleasesTheEngineInOrderAndDropsTheLateResult) {
  page_ready();
  send_message(webview, LR"({"id":1,"cmd":"plugin:updater|check","args":{"timeout":15000}})");
  // From here the check is known to be blocked inside HeldHttp::get.
  http->wait_until_entered();
  const auto status = close_and_run();
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_FALSE(IsWindow(hwnd()));
  // The check ends after the window is gone; its result has nowhere to go and is dropped.
  http->release();
  host.reset();
  // returned() is true right after reset only if destroying the host waited for the blocked
  // request to finish.
  EXPECT_TRUE(http->returned()) << "the worker was not joined";
  EXPECT_TRUE(webview.posted.empty());

  // FakeEngine's destructor filled log during host.reset() above.
  ASSERT_TRUE(log.freed);
  EXPECT_TRUE(log.controller_closed_before) << "the controller was not closed before the loader went";
  // A count of 1 means the host had released all its references before the engine went.
  EXPECT_EQ(log.controller_refs_at_free, 1u) << "the controller was still held when the loader went";
  EXPECT_EQ(log.webview_refs_at_free, 1u) << "the view was still held when the loader went";
}

}  // namespace
