// The WebView2 glue against doubles of exactly the WebView2 interfaces it uses (the runtime itself cannot
// run here). The doubles derive from stubs generated from the SDK header, so an unexpected call fails.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "webview2_stubs.h"
#include "windows/webview_glue.h"
#include "windows/windows_error.h"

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
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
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

class ViewGlueTest : public ::testing::Test {
 protected:
  FakeEnvironment environment;
  FakeWebView webview;
  std::vector<std::string> messages;
  std::unique_ptr<ViewGlue> glue;

  ViewConfig config() {
    ViewConfig c;
    c.private_origin = kOrigin;
    c.start_url = std::string(kOrigin) + "/index.html";
    c.bridge_script = "window.isQuillon = true;";
    c.serve = [](std::string_view path) -> Result<Response> {
      if (path == "/" || path == "/index.html")
        return Response{200, "text/html", {{"Content-Type", "text/html"}, {"Content-Security-Policy", "default-src 'self'"}}, "<!doctype html>"};
      if (path == "/assets/app.js")
        return Response{200, "text/javascript", {{"Content-Type", "text/javascript"}}, "export {};"};
      return Error{"no such file: " + std::string(path)};
    };
    c.may_navigate = [](std::string_view uri) { return private_path(uri, kOrigin) != ""; };
    c.on_message = [this](std::string message, std::function<void(const std::string&)> reply) {
      messages.push_back(message);
      reply(R"({"id":7,"ok":true,"value":"1.8.0"})");
    };
    c.permission = [](COREWEBVIEW2_PERMISSION_KIND kind, std::string_view origin) {
      const bool media = kind == COREWEBVIEW2_PERMISSION_KIND_MICROPHONE || kind == COREWEBVIEW2_PERMISSION_KIND_CAMERA;
      return media && origin == kOrigin ? COREWEBVIEW2_PERMISSION_STATE_ALLOW : COREWEBVIEW2_PERMISSION_STATE_DENY;
    };
    return c;
  }

  void SetUp() override {
    auto attached = ViewGlue::attach(&environment, &webview, config());
    ASSERT_TRUE(attached.ok()) << attached.error();
    glue = std::move(attached.value());
  }

  FakeResponse* request(const std::wstring& uri) {
    FakeResourceArgs args;
    args.request.uri = uri;
    EXPECT_EQ(webview.resource.handler->Invoke(&webview, &args), S_OK);
    return static_cast<FakeResponse*>(args.response);
  }
};

TEST_F(ViewGlueTest, TheBridgeScriptIsRegisteredBeforeTheFirstNavigation) {
  ASSERT_EQ(webview.calls.size(), 2u);
  EXPECT_EQ(webview.calls[0], std::string("filter ") + kOrigin + "/*");
  EXPECT_EQ(webview.calls[1], "script window.isQuillon = true;");
  // Nothing is loaded until the engine confirms the script.
  webview.finish_script();
  ASSERT_EQ(webview.calls.size(), 3u);
  EXPECT_EQ(webview.calls[2], std::string("navigate ") + kOrigin + "/index.html");
  EXPECT_EQ(webview.settings.set["zoom"], FALSE);
  EXPECT_EQ(webview.settings.set["script"], TRUE);
}

TEST_F(ViewGlueTest, PrivateOriginRequestsGetTheServersAnswerWithItsHeaders) {
  struct Case {
    std::wstring uri;
    int status;
    std::string reason, headers, body;
  };
  const std::vector<Case> cases = {
      {L"http://solmarek.localhost/", 200, "OK",
       "Content-Type: text/html\r\nContent-Security-Policy: default-src 'self'\r\n", "<!doctype html>"},
      {L"http://solmarek.localhost/assets/app.js?v=1#x", 200, "OK", "Content-Type: text/javascript\r\n",
       "export {};"},
      {L"http://solmarek.localhost/nothing-here", 404, "Not Found", "Content-Type: text/plain; charset=utf-8\r\n",
       "no such file: /nothing-here"},
      {L"http://solmarek.localhost/%E0%A4%A", 404, "Not Found", "Content-Type: text/plain; charset=utf-8\r\n",
       "no such file: /%E0%A4%A"},
  };
  for (const auto& c : cases) {
    FakeResponse* r = request(c.uri);
    ASSERT_NE(r, nullptr) << wide_to_utf8(c.uri);
    EXPECT_EQ(r->status, c.status) << wide_to_utf8(c.uri);
    EXPECT_EQ(r->reason, c.reason);
    EXPECT_EQ(r->headers, c.headers);
    EXPECT_EQ(r->body, c.body);
  }
  // Another origin that slipped through a filter is not answered from the package.
  EXPECT_EQ(request(L"http://solmarek.localhost.evil.example/"), nullptr);
}

TEST_F(ViewGlueTest, BridgeMessagesRoundTripOnlyFromThePrivateOrigin) {
  FakeMessageArgs own;
  own.source = L"http://solmarek.localhost/index.html#/home";
  own.text = LR"({"id":7,"cmd":"plugin:app|version","args":{}})";
  webview.message.handler->Invoke(&webview, &own);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], R"({"id":7,"cmd":"plugin:app|version","args":{}})");
  ASSERT_EQ(webview.posted.size(), 1u);
  EXPECT_EQ(webview.posted[0], R"({"id":7,"ok":true,"value":"1.8.0"})");

  for (const std::wstring source : {L"https://evil.example/", L"http://solmarek.localhost.evil.example/",
                                    L"http://solmarek.localhost:8080/", L"about:blank", L""}) {
    FakeMessageArgs other;
    other.source = source;
    other.text = LR"({"id":8,"cmd":"secure_decrypt","args":{}})";
    webview.message.handler->Invoke(&webview, &other);
  }
  EXPECT_EQ(messages.size(), 1u) << "a message from another origin reached the commands";
  EXPECT_EQ(webview.posted.size(), 1u);
}

TEST_F(ViewGlueTest, NavigationOffThePrivateOriginAndNewWindowsAreRefused) {
  for (const auto& [uri, allowed] : std::vector<std::pair<std::wstring, bool>>{
           {L"http://solmarek.localhost/index.html", true},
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

TEST_F(ViewGlueTest, PermissionsFollowTheHostsSet) {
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
}

TEST(PrivatePath, OnlyAddressesOnThePrivateOriginHaveOne) {
  EXPECT_EQ(private_path("http://solmarek.localhost/a/b?x#y", kOrigin), "/a/b");
  EXPECT_EQ(private_path("http://solmarek.localhost/", kOrigin), "/");
  EXPECT_EQ(private_path("http://solmarek.localhost", kOrigin), "");
  EXPECT_EQ(private_path("http://solmarek.localhostx/", kOrigin), "");
  EXPECT_EQ(origin_of("HTTP://Solmarek.LocalHost:80/x"), kOrigin);
}

}  // namespace
