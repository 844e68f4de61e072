// The WebView2 glue against doubles of exactly the WebView2 interfaces it uses (the runtime itself cannot
// run here). The doubles derive from stubs generated from the SDK header, so an unexpected call fails.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/app/application.h"
#include "core/bridge_script.h"
#include "core/content_policy.h"
#include "core/package.h"
#include "webview2_doubles.h"
#include "windows/dpapi_protector.h"
#include "windows/installer_launch.h"
#include "windows/shell_opener.h"
#include "windows/view_config.h"
#include "windows/webview_glue.h"
#include "windows/windows_error.h"
#include "windows/winhttp_client.h"

using namespace solmarek;
using namespace solmarek::windows_host;
using namespace solmarek::windows_host::testing;

namespace {

// Work posted to the UI thread runs at once: these tests start no update.
class InlineUi final : public UiThread {
 public:
  // Work runs inside post itself. A reply the core posts is therefore delivered before the send or
  // request that caused it returns.
  void post(std::function<void()> work) override { work(); }
};

class NoScripts final : public ScriptEvaluator {
 public:
  // Scripts the application asks to run are discarded.
  void evaluate(const std::string&) override {}
};

// The glue wired to the real application core, serving the fixture package, as the host wires it.
class ViewGlueTest : public ::testing::Test {
 protected:
  FakeEnvironment environment;
  FakeWebView webview;
  NoScripts scripts;
  WindowsInstallerLauncher launcher;
  DpapiProtector protector;
  ShellOpener opener;
  // The first origin is where the package is served from; the second is handed to the content
  // policy as the bridge origin.
  const Origins origins{kOrigin, "http://ipc.solmarek.localhost"};
  // Nonces from a fixed sequence, so the core's answer can be asked for twice and compared.
  Server server{client_package(), configured_policy("http://127.0.0.1:8080", origins.bridge_origin),
                [] { return std::uint64_t{42}; }};
  // Members are destroyed in reverse order of declaration, so glue goes first, then app, and then
  // the doubles and services both point at.
  std::unique_ptr<Application> app;
  std::unique_ptr<ViewGlue> glue;

  void SetUp() override {
    ApplicationConfig config;
    config.version = "1.8.0";
    config.origins = origins;
    config.service_origin = "http://127.0.0.1:8080";
    config.package = &client_package();
    // Serving goes through the same Server the tests query, which keeps expected and actual
    // answers from a single source.
    config.serve = [this](std::string_view path) { return server.serve(path); };
    config.update.system = TargetSystem::Windows;
    config.host_args = {"solmarek-quillon.exe"};
    app = std::make_unique<Application>(
        std::move(config),
        Platform{std::make_shared<InlineUi>(), scripts, std::make_shared<WinHttpClient>(), launcher,
                 protector, opener, ProcessControl{[] { return false; }, [](int) {}}});
    // Attaching registers the resource filter and the bridge script at once. The first navigation
    // waits for webview.finish_script(), so tests that never call it see no navigation.
    auto attached = ViewGlue::attach(&environment, &webview, make_view_config(*app));
    ASSERT_TRUE(attached.ok()) << attached.error();
    glue = std::move(attached.value());
  }

  // Raises WebResourceRequested synchronously and returns the response the handler put, or null if
  // it put none. The cast holds because FakeEnvironment only makes FakeResponse objects, and those
  // are owned by environment.made, so the pointer outlives the stack args.
  FakeResponse* request(const std::wstring& uri) {
    FakeResourceArgs args;
    args.request.uri = uri;
    EXPECT_EQ(webview.resource.handler->Invoke(&webview, &args), S_OK);
    return static_cast<FakeResponse*>(args.response);
  }

  // Takes the source first, unlike send_message.
  void send(const std::wstring& source, const std::wstring& text) { send_message(webview, text, source); }
};

TEST_F(ViewGlueTest, TheBridgeScriptIsRegisteredBeforeTheFirstNavigation) {
  // Exactly two calls happen before the script is confirmed: the filter for the private origin,
  // then the bridge script for the WebView2 transport.
  ASSERT_EQ(webview.calls.size(), 2u);
  EXPECT_EQ(webview.calls[0], std::string("filter ") + kOrigin + "/*");
  EXPECT_EQ(webview.calls[1], "script " + page_bridge_script(BridgeTransport::WebView2));
  // Nothing is loaded until the engine confirms the script.
  webview.finish_script();
  ASSERT_EQ(webview.calls.size(), 3u);
  EXPECT_EQ(webview.calls[2], std::string("navigate ") + kOrigin + "/index.html");
  EXPECT_EQ(webview.settings.set["zoom"], FALSE);
  EXPECT_EQ(webview.settings.set["script"], TRUE);
  // This is a development build: the engine's context menu, accelerators and developer tools stay.
  EXPECT_EQ(webview.settings.set["contextmenus"], TRUE);
  EXPECT_EQ(webview.settings.set["accelerators"], TRUE);
  EXPECT_EQ(webview.settings.set["devtools"], TRUE);
}

// A glue with a hand-made configuration: the page's messages are held until the test answers them.
struct BareGlue {
  FakeEnvironment environment;
  FakeWebView webview;
  // Each message pushes one reply action and one script action, so index i belongs to the i-th
  // message overall, across documents.
  std::vector<ViewConfig::PageAction> replies, scripts;
  std::unique_ptr<ViewGlue> glue;

  // The developer_features flag decides whether the engine's context menus, accelerators and
  // developer tools are turned on. If attach fails, glue stays null.
  explicit BareGlue(bool developer_features) {
    ViewConfig config;
    config.private_origin = kOrigin;
    config.start_url = std::string(kOrigin) + "/index.html";
    config.bridge_script = "/* bridge */";
    config.developer_features = developer_features;
    config.on_message = [this](std::string, ViewConfig::PageAction reply, ViewConfig::PageAction run_script) {
      replies.push_back(std::move(reply));
      scripts.push_back(std::move(run_script));
    };
    auto attached = ViewGlue::attach(&environment, &webview, std::move(config));
    EXPECT_TRUE(attached.ok()) << attached.error();
    if (attached) glue = std::move(attached.value());
  }
};

TEST(ViewGlueRelease, TheReleaseConfigurationTurnsTheEnginesDeveloperFeaturesOff) {
  BareGlue release(false);
  // Each of these must have been written explicitly as FALSE; leaving the engine's default does
  // not pass.
  for (const char* setting : {"contextmenus", "accelerators", "devtools"}) {
    ASSERT_TRUE(release.webview.settings.set.contains(setting))
        << setting << " was left as the engine has it";
    EXPECT_EQ(release.webview.settings.set[setting], FALSE) << setting;
  }
}

// Messages 1 and 2 belong to the first document. After the reload, the third message overall
// (index 2) belongs to the new one, so actions 1 from the old document must be dropped while
// actions 2 reach the page.
TEST(ViewGlueDocuments, RepliesAndChannelMessagesGoOnlyToTheDocumentThatAsked) {
  BareGlue page(true);
  page.webview.finish_script();
  page.webview.new_document();
  send_message(page.webview, LR"({"id":1,"cmd":"plugin:app|version","args":{}})");
  send_message(page.webview, LR"({"id":2,"cmd":"plugin:updater|download","args":{}})");
  page.replies[0]("first");
  page.scripts[1]("progress");
  ASSERT_EQ(page.webview.posted, std::vector<std::string>{"first"});
  ASSERT_EQ(page.webview.scripts, std::vector<std::string>{"progress"});

  // The page is reloaded: call and channel ids start again at 1, and the old document's late reply or
  // download event must not reach the new document's call or channel 1.
  page.webview.new_document();
  send_message(page.webview, LR"({"id":1,"cmd":"plugin:app|version","args":{}})");
  page.replies[1]("late, for the old page");
  page.scripts[1]("late progress, for the old page");
  page.replies[2]("for the new page");
  page.scripts[2]("progress for the new page");
  EXPECT_EQ(page.webview.posted, (std::vector<std::string>{"first", "for the new page"}));
  EXPECT_EQ(page.webview.scripts, (std::vector<std::string>{"progress", "progress for the new page"}));

  // Nothing reaches the page once the view went.
  send_message(page.webview, LR"({"id":2,"cmd":"plugin:app|version","args":{}})");
  // The actions are copied out before the glue is destroyed, then called afterwards; neither may
  // add to posted or scripts.
  auto reply = page.replies[3];
  auto script = page.scripts[3];
  page.glue.reset();
  reply("after the view went");
  script("after the view went");
  EXPECT_EQ(page.webview.posted.size(), 2u);
  EXPECT_EQ(page.webview.scripts.size(), 2u);
}

TEST_F(ViewGlueTest, PrivateOriginRequestsGetTheCoresAnswerWithItsHeaders) {
  // Every path, including ones with broken percent escapes, is checked against the server's own
  // answer. The appended "?v=1#part" must not change which answer comes back, and a serve error
  // becomes a 404 whose body is the error text.
  for (const std::string path :
       {"/", "/assets/index-AbC123.js", "/no/such/page", "/%E0%A4%A", "/assets/%ZZ.js"}) {
    const auto expected = server.serve(path);
    FakeResponse* r = request(utf8_to_wide(kOrigin + path + "?v=1#part"));
    ASSERT_NE(r, nullptr) << path;
    if (!expected.ok()) {
      EXPECT_EQ(r->status, 404) << path;
      EXPECT_EQ(r->body, expected.error());
      continue;
    }
    std::string headers;
    // The headers are joined as "Name: value\r\n" each, in the order the core gives them.
    for (const auto& [name, value] : expected.value().headers) headers += name + ": " + value + "\r\n";
    EXPECT_EQ(r->status, expected.value().status) << path;
    EXPECT_EQ(r->headers, headers) << path;
    EXPECT_EQ(r->body, expected.value().body) << path;
  }
  // The entry page carries its policy; a module carries none.
  EXPECT_NE(request(L"http://solmarek.localhost/")->headers.find("Content-Security-Policy: "),
            std::string::npos);
  EXPECT_EQ(
      request(L"http://solmarek.localhost/assets/index-AbC123.js")->headers.find("Content-Security-Policy"),
      std::string::npos);
  // Another origin that slipped through a filter is not answered from the package.
  EXPECT_EQ(request(L"http://solmarek.localhost.evil.example/"), nullptr);
}

TEST_F(ViewGlueTest, BridgeMessagesRoundTripWithTheirIdOnlyFromThePrivateOrigin) {
  send(L"http://solmarek.localhost/index.html#/home", LR"({"id":7,"cmd":"plugin:app|version","args":{}})");
  ASSERT_EQ(webview.posted.size(), 1u);
  // The value 1.8.0 comes from config.version, and the id is echoed unchanged.
  EXPECT_EQ(nlohmann::json::parse(webview.posted[0]),
            (nlohmann::json{{"id", 7}, {"ok", true}, {"value", "1.8.0"}}));
  // The exit command is answered but refused, with ok false under the same id.
  send(L"http://solmarek.localhost/", LR"({"id":8,"cmd":"exit","args":{"code":0}})");
  ASSERT_EQ(webview.posted.size(), 2u);
  const auto refused = nlohmann::json::parse(webview.posted[1]);
  EXPECT_EQ(refused["id"], 8);
  EXPECT_EQ(refused["ok"], false);

  // The foreign host, the lookalike suffix, another port on the same host, about:blank and an
  // empty source each get no answer at all, so the count stays at 2.
  for (const std::wstring source : {L"https://evil.example/", L"http://solmarek.localhost.evil.example/",
                                    L"http://solmarek.localhost:8080/", L"about:blank", L""}) {
    send(source, LR"({"id":9,"cmd":"plugin:app|version","args":{}})");
  }
  EXPECT_EQ(webview.posted.size(), 2u) << "a message from another origin was answered";
}

TEST_F(ViewGlueTest, NavigationOffThePrivateOriginAndNewWindowsAreRefused) {
  // Only the private origin may be navigated to. A blob: address carrying the private origin
  // inside is cancelled as well.
  for (const auto& [uri, allowed] :
       std::vector<std::pair<std::wstring, bool>>{{L"http://solmarek.localhost/index.html", true},
                                                  {L"https://example.com/", false},
                                                  {L"blob:http://solmarek.localhost/1b2c", false},
                                                  {L"file:///C:/Windows/win.ini", false}}) {
    FakeNavigationArgs args;
    args.uri = uri;
    webview.navigation.handler->Invoke(&webview, &args);
    EXPECT_EQ(args.cancelled, !allowed) << wide_to_utf8(uri);
  }
  FakeNewWindowArgs window;
  webview.new_window.handler->Invoke(&webview, &window);
  EXPECT_TRUE(window.handled);
}

// Microphone access is allowed on the private origin, geolocation is denied even there, and camera
// access from a foreign origin is denied.
TEST_F(ViewGlueTest, MediaPermissionsOnlyForThePrivateOrigin) {
  FakePermissionArgs mic;
  mic.kind = COREWEBVIEW2_PERMISSION_KIND_MICROPHONE;
  mic.uri = L"http://solmarek.localhost/index.html";
  webview.permission.handler->Invoke(&webview, &mic);
  EXPECT_EQ(mic.state, COREWEBVIEW2_PERMISSION_STATE_ALLOW);
  FakePermissionArgs geo;
  geo.kind = COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION;
  geo.uri = mic.uri;
  webview.permission.handler->Invoke(&webview, &geo);
  EXPECT_EQ(geo.state, COREWEBVIEW2_PERMISSION_STATE_DENY);
  FakePermissionArgs foreign;
  foreign.kind = COREWEBVIEW2_PERMISSION_KIND_CAMERA;
  foreign.uri = L"https://evil.example/";
  webview.permission.handler->Invoke(&webview, &foreign);
  EXPECT_EQ(foreign.state, COREWEBVIEW2_PERMISSION_STATE_DENY);
}

TEST(PrivatePath, OnlyAddressesOnThePrivateOriginHaveOne) {
  // The query and fragment are dropped from the path. A bare origin with no path, or a host that
  // merely starts with the private host, gives "".
  EXPECT_EQ(private_path("http://solmarek.localhost/a/b?x#y", kOrigin), "/a/b");
  EXPECT_EQ(private_path("http://solmarek.localhost/", kOrigin), "/");
  EXPECT_EQ(private_path("http://solmarek.localhost", kOrigin), "");
  EXPECT_EQ(private_path("http://solmarek.localhostx/", kOrigin), "");
  // The scheme and host are lowercased and the default port 80 is dropped, so this mixed-case
  // address reduces to exactly kOrigin.
  EXPECT_EQ(origin_of("HTTP://Solmarek.LocalHost:80/x"), kOrigin);
}

}  // namespace
