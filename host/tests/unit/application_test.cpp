// The application core with in-process platform services: origin guards, bridge replies and the update
// facility's resource table and ordered delivery, whatever order the backend's UI thread runs tasks in.
#include "core/app/application.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "core/bridge_script.h"

using namespace solmarek;

namespace {

// The page origins per platform as the tests below exercise them: Linux uses a custom scheme,
// Windows uses http on a .localhost host.
const Origins kLinux{"solmarek://localhost", "solmarek-ipc://localhost"};
const Origins kWindows{"http://quillon.localhost", "http://ipc.localhost"};

// A UI thread that runs its tasks newest first: order must come from the core, not from the backend.
class LifoUiThread final : public UiThread {
 public:
  // Queues under the lock and wakes any pump waiting for work.
  void post(std::function<void()> work) override {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(work));
    changed_.notify_all();
  }
  // Runs tasks on this (the test's UI) thread until `done` holds; fails the test after a generous limit.
  void pump_until(const std::function<bool()>& done) {
    // The deadline is fixed once per pump, so 30 seconds bound the whole wait, not each batch.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      std::unique_lock lock(mutex_);
      // The predicate guards against spurious wakeups; false means the deadline passed with the
      // queue still empty.
      if (!changed_.wait_until(lock, limit, [&] { return !tasks_.empty(); })) {
        ADD_FAILURE() << "no work arrived on the UI thread";
        return;
      }
      // Takes every queued task in reverse, newest first, and runs them after unlocking, so a task
      // can post more work without deadlock. Work posted by a task runs in the next batch.
      std::vector<std::function<void()>> batch(tasks_.rbegin(), tasks_.rend());
      tasks_.clear();
      lock.unlock();
      for (auto& t : batch) t();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::function<void()>> tasks_;
};

class RecordingScripts final : public ScriptEvaluator {
 public:
  std::vector<std::string> scripts;
  // Keeps every script in evaluation order, which is what the ordering test inspects.
  void evaluate(const std::string& script) override { scripts.push_back(script); }
};

// Answers the manifest address with `manifest` and any other address with `chunks` bytes in 100 chunks.
class FakeHttp final : public HttpClient {
 public:
  std::string manifest;
  std::size_t chunks = 100;
  Result<HttpResponse> get(const HttpRequest& request, const ChunkHandler& on_chunk) override {
    HttpResponse head{200, "OK", {}, {}};
    // Only the suffix is matched, so any address ending in the manifest name gets the manifest
    // text with no content length.
    if (request.url.ends_with("/quillon-updater.json")) {
      head.body = manifest;
      return head;
    }
    // Downloads announce chunks as their length and then deliver that many one-byte chunks of 'x'.
    // With the default of 100, a download yields a Started event, 100 Progress events and a
    // Finished event.
    head.content_length = chunks;
    const std::uint8_t byte = 'x';
    for (std::size_t i = 0; i < chunks; ++i) on_chunk(head, std::span<const std::uint8_t>(&byte, 1));
    return head;
  }
};

class RecordingLauncher final : public InstallerLauncher {
 public:
  int launches = 0;
  // Counts launches and always succeeds, so a zero count shows that nothing was started.
  Result<Unit> launch(const Installer&, InstallMode, const std::vector<std::string>&) override {
    ++launches;
    return Unit{};
  }
};

class NoProtector final : public Protector {
 public:
  // Every protect and unprotect fails with "none".
  Result<Bytes> protect(std::span<const std::uint8_t>, std::string_view) override { return Error{"none"}; }
  Result<Bytes> unprotect(std::span<const std::uint8_t>, std::string_view) override { return Error{"none"}; }
};

class NoOpener final : public ExternalOpener {
 public:
  // Every open reports failure.
  bool open(std::string_view) override { return false; }
};

// Holds every fake the Application refers to. Members are destroyed in reverse order of
// declaration, and app is declared last, so it is destroyed first and never outlives them.
struct Host {
  std::shared_ptr<LifoUiThread> ui = std::make_shared<LifoUiThread>();
  std::shared_ptr<FakeHttp> http = std::make_shared<FakeHttp>();
  RecordingScripts scripts;
  RecordingLauncher launcher;
  NoProtector protector;
  NoOpener opener;
  std::vector<int> exits;
  std::unique_ptr<Application> app;

  explicit Host(const Origins& origins = kLinux) {
    ApplicationConfig config;
    config.version = "1.8.0";
    config.origins = origins;
    // The served response echoes the requested path as plain text.
    config.serve = [](std::string_view path) -> Result<Response> {
      return Response{200, "text/plain", {}, std::string(path)};
    };
    config.update.endpoints = {"https://service.example/quillon-updater.json"};
    config.update.current_version = "1.8.0";
    config.update.targets = {"windows-x86_64"};
    config.update.system = TargetSystem::Windows;
    // The update target is Windows while the origins default to Linux; the update test's manifest
    // offers only a windows-x86_64 entry.
    config.host_args = {"solmarek-quillon"};
    app = std::make_unique<Application>(
        std::move(config),
        Platform{ui, scripts, http, launcher, protector, opener,
                 ProcessControl{[] { return true; }, [this](int s) { exits.push_back(s); }}});
  }

  // Sends a call from `sender` and pumps the UI thread until its one reply arrives.
  Json call(const Json& message, std::string_view sender = "solmarek://localhost/index.html") {
    std::vector<Json> replies;
    app->on_bridge_message(sender, message.dump(),
                           [&](const std::string& text) { replies.push_back(Json::parse(text)); });
    // Stops at the first reply; the size check catches a second reply that arrived in the same
    // batch. With no reply, the pump fails after its time limit and a null Json is returned.
    ui->pump_until([&] { return !replies.empty(); });
    EXPECT_EQ(replies.size(), 1u);
    return replies.empty() ? Json() : replies[0];
  }
};

}  // namespace

TEST(OriginGuard, NavigationOfTheWindow) {
  struct Case {
    const Origins* origins;
    const char* url;
    Navigation expected;
  } cases[] = {
      {&kLinux, "solmarek://localhost/index.html", Navigation::Allow},
      {&kLinux, "solmarek://localhost/about.html#x", Navigation::Allow},
      {&kLinux, "solmarek://localhost", Navigation::Allow},
      {&kLinux, "solmarek://localhost.evil/", Navigation::Refuse},
      {&kLinux, "solmarek://localhost@evil/", Navigation::Refuse},
      {&kLinux, "solmarek://localhostx/", Navigation::Refuse},
      {&kLinux, "https://example.com/", Navigation::Refuse},
      {&kLinux, "data:text/html,<p>x</p>", Navigation::Refuse},
      {&kLinux, "about:blank", Navigation::Refuse},
      {&kLinux, "", Navigation::Refuse},
      // A decrypted attachment must never run as the app's page: object URLs become downloads.
      {&kLinux, "blob:solmarek://localhost/0b4a-11", Navigation::Download},
      {&kLinux, "blob:https://example.com/0b4a-11", Navigation::Refuse},
      {&kLinux, "blob:solmarek://localhost.evil/0b4a", Navigation::Refuse},
      {&kWindows, "http://quillon.localhost/index.html", Navigation::Allow},
      {&kWindows, "http://quillon.localhost:8080/", Navigation::Refuse},
      {&kWindows, "http://quillon.localhost.example.com/", Navigation::Refuse},
      {&kWindows, "https://quillon.localhost/", Navigation::Refuse},
      {&kWindows, "blob:http://quillon.localhost/1-2", Navigation::Download},
      {&kWindows, "solmarek://localhost/index.html", Navigation::Refuse},
  };
  // Each failure prints the URL that caused it. Lookalike hosts (suffix, userinfo, extra letters),
  // other schemes, another port and the other platform's origin are all refused; only the exact
  // origin is allowed.
  for (const auto& c : cases) EXPECT_EQ(decide_navigation(*c.origins, c.url), c.expected) << c.url;
  EXPECT_EQ(kWindows.start_url("index.html"), "http://quillon.localhost/index.html");
}

TEST(ApplicationBridge, RepliesCarryTheCallIdAndOtherSendersAreRefused) {
  Host host;
  // The reply echoes the call's id, with ok and a value on success, or ok false and an error
  // otherwise.
  EXPECT_EQ(host.call({{"id", 7}, {"cmd", "plugin:app|version"}}),
            (Json{{"id", 7}, {"ok", true}, {"value", "1.8.0"}}));
  EXPECT_EQ(host.call({{"id", 8}, {"cmd", "plugin:app|version"}}, "https://example.com/"),
            (Json{{"id", 8}, {"ok", false}, {"error", "Команды доступны только страницам приложения"}}));
  EXPECT_EQ(
      host.call({{"id", 9}, {"cmd", "plugin:process|exit"}}),
      (Json{
          {"id", 9}, {"ok", false}, {"error", "Команда не разрешена для этого окна: plugin:process|exit"}}));
  // A message with no id still gets exactly one reply, with a null id.
  const Json no_id = host.call({{"cmd", "nope"}});
  EXPECT_TRUE(no_id["id"].is_null());
  EXPECT_EQ(no_id["error"], "Неизвестная команда: nope");
  // The refused process exit never reached the quit hook.
  EXPECT_TRUE(host.exits.empty());

  Host windows(kWindows);
  EXPECT_EQ(
      windows.call({{"id", 1}, {"cmd", "plugin:app|version"}}, "http://quillon.localhost/index.html")["ok"],
      true);
  // Each host accepts only its own platform's origin as a sender.
  EXPECT_EQ(windows.call({{"id", 2}, {"cmd", "plugin:app|version"}}, "solmarek://localhost/")["ok"], false);
}

TEST(ApplicationBridge, TheScriptCarriesTheEngineAdapter) {
  const std::string webkit = page_bridge_script(BridgeTransport::WebKit);
  const std::string webview2 = page_bridge_script(BridgeTransport::WebView2);
  // Each transport's script must carry its own engine's messaging object and none of the other's.
  EXPECT_NE(webkit.find("function installQuillonBridge"), std::string::npos);
  EXPECT_NE(webkit.find("window.webkit.messageHandlers.quillon"), std::string::npos);
  EXPECT_EQ(webkit.find("chrome.webview"), std::string::npos);
  EXPECT_NE(webview2.find("window.chrome.webview"), std::string::npos);
  EXPECT_EQ(webview2.find("messageHandlers"), std::string::npos);
}

TEST(UpdateFacility, DownloadEventsArriveInOrderAndHandlesAreReleased) {
  Host host;
  host.http->manifest =
      R"({"version":"2.0.0","notes":"a","platforms":{"windows-x86_64":{"url":"https://service.example/setup.exe","signature":"c2ln"}}})";
  // A check with a valid timeout against the fake manifest finds version 2.0.0 and returns its
  // rid.
  const Json found = host.call({{"id", 1}, {"cmd", "plugin:updater|check"}, {"args", {{"timeout", 15000}}}});
  ASSERT_EQ(found["ok"], true) << found;
  const Json rid = found["value"]["rid"];
  EXPECT_EQ(found["value"]["version"], "2.0.0");

  const Json downloaded = host.call({{"id", 2},
                                     {"cmd", "plugin:updater|download"},
                                     {"args", {{"rid", rid}, {"onEvent", {{"__quillonChannel", 5}}}}}});
  ASSERT_EQ(downloaded["ok"], true) << downloaded;
  // There must be 102 scripts in order: Started with the content length, 100 one-byte Progress
  // events, then Finished, even though the LIFO UI thread runs each batch newest first.
  ASSERT_EQ(host.scripts.scripts.size(), 102u);
  EXPECT_EQ(host.scripts.scripts.front(),
            channel_delivery_script(5, R"({"data":{"contentLength":100},"event":"Started"})"));
  for (std::size_t i = 1; i <= 100; ++i)
    EXPECT_EQ(host.scripts.scripts[i],
              channel_delivery_script(5, R"({"data":{"chunkLength":1},"event":"Progress"})"));
  EXPECT_EQ(host.scripts.scripts.back(), channel_delivery_script(5, R"({"event":"Finished"})"));

  // Installing checks the signature first: a bad one is reported and nothing starts.
  const Json install = host.call({{"id", 3},
                                  {"cmd", "plugin:updater|install"},
                                  {"args", {{"updateRid", rid}, {"bytesRid", downloaded["value"]}}}});
  EXPECT_EQ(install["ok"], false);
  EXPECT_EQ(host.launcher.launches, 0);
  EXPECT_TRUE(host.exits.empty());

  // Closing once succeeds; closing again, and downloading from the closed rid, both fail with the
  // same invalid-id message.
  EXPECT_EQ(host.call({{"id", 4}, {"cmd", "plugin:resources|close"}, {"args", {{"rid", rid}}}})["ok"], true);
  EXPECT_EQ(host.call({{"id", 5}, {"cmd", "plugin:resources|close"}, {"args", {{"rid", rid}}}})["error"],
            "resource id " + rid.dump() + " is invalid");
  EXPECT_EQ(host.call({{"id", 6},
                       {"cmd", "plugin:updater|download_and_install"},
                       {"args", {{"rid", rid}, {"onEvent", {{"__quillonChannel", 5}}}}}})["error"],
            "resource id " + rid.dump() + " is invalid");
  // A timeout of 0 falls outside the accepted range of 1 to 3600000 milliseconds.
  EXPECT_EQ(host.call({{"id", 7}, {"cmd", "plugin:updater|check"}, {"args", {{"timeout", 0}}}})["error"],
            "timeout: ожидается целое число миллисекунд от 1 до 3600000");
}

TEST(UiMailbox, WorkSentFromAnotherThreadRunsInOrderAndNotAfterTheOwnerEnds) {
  auto ui = std::make_shared<LifoUiThread>();
  std::vector<int> seen;
  auto mailbox = std::make_unique<UiMailbox>(ui);
  // The sender is taken before the thread starts, and the worker posts 500 numbered tasks through
  // it.
  std::thread worker([post = mailbox->sender(), &seen] {
    for (int i = 0; i < 500; ++i) post([&seen, i] { seen.push_back(i); });
  });
  worker.join();
  ui->pump_until([&] { return seen.size() == 500; });
  // All 500 tasks ran in posting order despite the newest-first UI thread.
  for (int i = 0; i < 500; ++i) ASSERT_EQ(seen[static_cast<std::size_t>(i)], i);

  const auto post = mailbox->sender();
  // Posted while the mailbox lives, but the mailbox is destroyed before any pump runs.
  post([&seen] { seen.push_back(-1); });
  mailbox.reset();
  bool pumped = false;
  // A task posted straight to the UI thread gives the pump something to wait for, so the queued
  // mailbox task gets its chance to run; seen must stay at 500.
  ui->post([&pumped] { pumped = true; });
  ui->pump_until([&] { return pumped; });
  EXPECT_EQ(seen.size(), 500u) << "work ran after its owner was gone";
}
