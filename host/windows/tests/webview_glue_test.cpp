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
#include "webview2_stubs.h"
#include "windows/dpapi_protector.h"
#include "windows/installer_launch.h"
#include "windows/shell_opener.h"
#include "windows/view_config.h"
#include "windows/webview_glue.h"
#include "windows/windows_error.h"
#include "windows/winhttp_client.h"

using namespace solmarek;
using namespace solmarek::windows_host;

namespace {

constexpr const char* kOrigin = "http://solmarek.localhost";

LPWSTR co_string(const std::wstring& text) {
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  wcscpy(out, text.c_str());
  return out;
}

std::string read_stream(IStream* stream) {
  std::string out;
  char buffer[4096];
  ULONG got = 0;
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &got)) && got > 0) out.append(buffer, got);
  return out;
}

struct FakeResponse : StubICoreWebView2WebResourceResponse {
  int status = 0;
  std::string reason, headers, body;
};

struct FakeEnvironment : StubICoreWebView2Environment {
  std::vector<std::unique_ptr<FakeResponse>> made;
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                      LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** out) override {
    auto r = std::make_unique<FakeResponse>();
    r->status = status;
    r->reason = wide_to_utf8(reason);
    r->headers = wide_to_utf8(headers);
    r->body = read_stream(content);
    *out = r.get();
    made.push_back(std::move(r));
    return S_OK;
  }
};

struct FakeSettings : StubICoreWebView2Settings {
  std::map<std::string, BOOL> set;
  HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL v) override { return record("script", v); }
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL v) override { return record("zoom", v); }
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL v) override { return record("statusbar", v); }
  HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL v) override { return record("hostobjects", v); }
  HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL v) override { return record("webmessage", v); }
  HRESULT record(const char* name, BOOL v) {
    set[name] = v;
    return S_OK;
  }
};

template <typename Handler>
struct Slot {
  Handler* handler = nullptr;
  HRESULT add(Handler* h, EventRegistrationToken* token) {
    h->AddRef();
    handler = h;
    token->value = 1;
    return S_OK;
  }
  ~Slot() {
    if (handler) handler->Release();
  }
};

struct FakeWebView : StubICoreWebView2 {
  FakeSettings settings;
  std::vector<std::string> calls;  // in order
  std::vector<std::string> posted;
  ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* script_done = nullptr;
  Slot<ICoreWebView2WebResourceRequestedEventHandler> resource;
  Slot<ICoreWebView2WebMessageReceivedEventHandler> message;
  Slot<ICoreWebView2NavigationStartingEventHandler> navigation;
  Slot<ICoreWebView2NewWindowRequestedEventHandler> new_window;
  Slot<ICoreWebView2PermissionRequestedEventHandler> permission;

  ~FakeWebView() {
    if (script_done) script_done->Release();
  }
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
    settings.AddRef();
    *out = &settings;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                          COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    calls.push_back("filter " + wide_to_utf8(uri));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* h,
                                                     EventRegistrationToken* t) override {
    return resource.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return message.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return navigation.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return new_window.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* h,
                                                    EventRegistrationToken* t) override {
    return permission.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override {
    calls.push_back("script " + wide_to_utf8(script));
    done->AddRef();
    script_done = done;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    calls.push_back("navigate " + wide_to_utf8(uri));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    posted.push_back(wide_to_utf8(json));
    return S_OK;
  }
  // The engine finishes registering the script.
  void finish_script() { script_done->Invoke(S_OK, L"script-id"); }
};

struct FakeRequest : StubICoreWebView2WebResourceRequest {
  std::wstring uri;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    *out = co_string(uri);
    return S_OK;
  }
};

struct FakeResourceArgs : StubICoreWebView2WebResourceRequestedEventArgs {
  FakeRequest request;
  ICoreWebView2WebResourceResponse* response = nullptr;
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
    request.AddRef();
    *out = &request;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* r) override {
    response = r;
    return S_OK;
  }
};

struct FakeMessageArgs : StubICoreWebView2WebMessageReceivedEventArgs {
  std::wstring source, text;
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override {
    *out = co_string(source);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* out) override {
    *out = co_string(text);
    return S_OK;
  }
};

struct FakeNavigationArgs : StubICoreWebView2NavigationStartingEventArgs {
  std::wstring uri;
  bool cancelled = false;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    *out = co_string(uri);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL v) override {
    cancelled = v;
    return S_OK;
  }
};

struct FakeNewWindowArgs : StubICoreWebView2NewWindowRequestedEventArgs {
  bool handled = false;
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override {
    handled = v;
    return S_OK;
  }
};

struct FakePermissionArgs : StubICoreWebView2PermissionRequestedEventArgs {
  COREWEBVIEW2_PERMISSION_KIND kind{};
  std::wstring uri;
  COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
  HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* out) override {
    *out = kind;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    *out = co_string(uri);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE s) override {
    state = s;
    return S_OK;
  }
};

// Work posted to the UI thread runs at once: these tests start no update.
class InlineUi final : public UiThread {
 public:
  void post(std::function<void()> work) override { work(); }
};

class NoScripts final : public ScriptEvaluator {
 public:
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
  const Origins origins{kOrigin, "http://ipc.solmarek.localhost"};
  // Nonces from a fixed sequence, so the core's answer can be asked for twice and compared.
  Server server{client_package(), configured_policy("http://127.0.0.1:8080", origins.bridge_origin),
                [] { return std::uint64_t{42}; }};
  std::unique_ptr<Application> app;
  std::unique_ptr<ViewGlue> glue;

  void SetUp() override {
    ApplicationConfig config;
    config.version = "1.8.0";
    config.origins = origins;
    config.service_origin = "http://127.0.0.1:8080";
    config.package = &client_package();
    config.serve = [this](std::string_view path) { return server.serve(path); };
    config.update.system = TargetSystem::Windows;
    config.host_args = {"solmarek-quillon.exe"};
    app = std::make_unique<Application>(
        std::move(config),
        Platform{std::make_shared<InlineUi>(), scripts, std::make_shared<WinHttpClient>("test"), launcher,
                 protector, opener, ProcessControl{[] { return false; }, [](int) {}}});
    auto attached = ViewGlue::attach(&environment, &webview, make_view_config(*app));
    ASSERT_TRUE(attached.ok()) << attached.error();
    glue = std::move(attached.value());
  }

  FakeResponse* request(const std::wstring& uri) {
    FakeResourceArgs args;
    args.request.uri = uri;
    EXPECT_EQ(webview.resource.handler->Invoke(&webview, &args), S_OK);
    return static_cast<FakeResponse*>(args.response);
  }

  void send(const std::wstring& source, const std::wstring& text) {
    FakeMessageArgs args;
    args.source = source;
    args.text = text;
    webview.message.handler->Invoke(&webview, &args);
  }
};

TEST_F(ViewGlueTest, TheBridgeScriptIsRegisteredBeforeTheFirstNavigation) {
  ASSERT_EQ(webview.calls.size(), 2u);
  EXPECT_EQ(webview.calls[0], std::string("filter ") + kOrigin + "/*");
  EXPECT_EQ(webview.calls[1], "script " + page_bridge_script(BridgeTransport::WebView2));
  // Nothing is loaded until the engine confirms the script.
  webview.finish_script();
  ASSERT_EQ(webview.calls.size(), 3u);
  EXPECT_EQ(webview.calls[2], std::string("navigate ") + kOrigin + "/index.html");
  EXPECT_EQ(webview.settings.set["zoom"], FALSE);
  EXPECT_EQ(webview.settings.set["script"], TRUE);
}

TEST_F(ViewGlueTest, PrivateOriginRequestsGetTheCoresAnswerWithItsHeaders) {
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
  EXPECT_EQ(nlohmann::json::parse(webview.posted[0]),
            (nlohmann::json{{"id", 7}, {"ok", true}, {"value", "1.8.0"}}));
  send(L"http://solmarek.localhost/", LR"({"id":8,"cmd":"exit","args":{"code":0}})");
  ASSERT_EQ(webview.posted.size(), 2u);
  const auto refused = nlohmann::json::parse(webview.posted[1]);
  EXPECT_EQ(refused["id"], 8);
  EXPECT_EQ(refused["ok"], false);

  for (const std::wstring source : {L"https://evil.example/", L"http://solmarek.localhost.evil.example/",
                                    L"http://solmarek.localhost:8080/", L"about:blank", L""}) {
    send(source, LR"({"id":9,"cmd":"plugin:app|version","args":{}})");
  }
  EXPECT_EQ(webview.posted.size(), 2u) << "a message from another origin was answered";
}

TEST_F(ViewGlueTest, NavigationOffThePrivateOriginAndNewWindowsAreRefused) {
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
  EXPECT_EQ(private_path("http://solmarek.localhost/a/b?x#y", kOrigin), "/a/b");
  EXPECT_EQ(private_path("http://solmarek.localhost/", kOrigin), "/");
  EXPECT_EQ(private_path("http://solmarek.localhost", kOrigin), "");
  EXPECT_EQ(private_path("http://solmarek.localhostx/", kOrigin), "");
  EXPECT_EQ(origin_of("HTTP://Solmarek.LocalHost:80/x"), kOrigin);
}

}  // namespace
