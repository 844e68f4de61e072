// Doubles of the WebView2 interfaces the glue and the host use, on stubs generated from the SDK header (an
// unexpected call answers E_NOTIMPL). Handlers registered with them are held until removed, as the engine
// holds them, and the tests raise the engine's events by invoking them.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "webview2_stubs.h"
#include "windows/windows_error.h"

namespace solmarek::windows_host::testing {

inline constexpr const char* kOrigin = "http://solmarek.localhost";

// Returns a copy in CoTaskMemAlloc memory, the way COM getters hand out strings for the caller to
// free with CoTaskMemFree. The size is text.size() + 1 so that the terminating null fits; "abc",
// for example, takes 4 wchar_t.
inline LPWSTR co_string(const std::wstring& text) {
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  wcscpy(out, text.c_str());
  return out;
}

// Seeks to the start first, so a stream that was already read or written to its end still yields
// all of its bytes. The loop then appends 4096-byte chunks until a Read fails or returns 0 bytes.
inline std::string read_stream(IStream* stream) {
  std::string out;
  char buffer[4096];
  ULONG got = 0;
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &got)) && got > 0) out.append(buffer, got);
  return out;
}

// One registered handler; a new registration or a removal releases the one before.
template <typename Handler>
struct Slot {
  // Holds one reference while set, and is null until the code under test registers a handler.
  // Tests raise the engine's event by calling Invoke through this pointer.
  Handler* handler = nullptr;
  // AddRef comes before clear() so that re-registering the handler already held cannot drop its
  // last reference before it is stored again. The token is always 1, because each slot holds a
  // single handler and the remove methods ignore the token.
  HRESULT add(Handler* h, EventRegistrationToken* token) {
    h->AddRef();
    clear();
    handler = h;
    token->value = 1;
    return S_OK;
  }
  // Always answers S_OK. Removing twice, or removing when nothing was registered, therefore
  // succeeds quietly.
  HRESULT clear() {
    if (handler) handler->Release();
    handler = nullptr;
    return S_OK;
  }
  ~Slot() { clear(); }
};

// Built only by FakeEnvironment::CreateWebResourceResponse. It keeps status, reason, headers and
// body as plain UTF-8 values, so tests compare them directly with the core's answer.
struct FakeResponse : StubICoreWebView2WebResourceResponse {
  int status = 0;
  std::string reason, headers, body;
};

// Records each setting the glue writes under a short name, and the last write wins. Reading an
// unwritten name with operator[] inserts and yields FALSE, so a test that must tell "off" from
// "never touched" checks contains() first.
struct FakeSettings : StubICoreWebView2Settings3 {
  std::map<std::string, BOOL> set;
  HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL v) override { return record("script", v); }
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL v) override { return record("zoom", v); }
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL v) override { return record("statusbar", v); }
  HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL v) override { return record("hostobjects", v); }
  HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL v) override { return record("webmessage", v); }
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL v) override {
    return record("contextmenus", v);
  }
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL v) override { return record("devtools", v); }
  HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL v) override {
    return record("accelerators", v);
  }
  HRESULT record(const char* name, BOOL v) {
    set[name] = v;
    return S_OK;
  }
};

// The calls field logs the filter, script and navigate calls in order with their argument text.
// This is what lets a test prove the bridge script was registered before the first navigation.
struct FakeWebView : StubICoreWebView2 {
  FakeSettings settings;
  std::vector<std::string> calls;  // in order
  std::vector<std::string> posted;
  std::vector<std::string> scripts;  // run in the page
  int reloads = 0;
  // When this holds a failure, it is returned before the completion handler is stored, so
  // script_done stays empty.
  HRESULT script_result = S_OK;    // what registering the bridge script answers at once
  // Navigate returns this value on every call, not only the first.
  HRESULT navigate_result = S_OK;  // what the first navigation answers
  Slot<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> script_done;
  Slot<ICoreWebView2WebResourceRequestedEventHandler> resource;
  Slot<ICoreWebView2WebMessageReceivedEventHandler> message;
  Slot<ICoreWebView2NavigationStartingEventHandler> navigation;
  Slot<ICoreWebView2NewWindowRequestedEventHandler> new_window;
  Slot<ICoreWebView2PermissionRequestedEventHandler> permission;
  Slot<ICoreWebView2ContentLoadingEventHandler> content_loading;
  Slot<ICoreWebView2ProcessFailedEventHandler> process_failed;

  // Hands out the member settings object with a reference added for the caller, so every put_ the
  // glue makes lands in settings.set.
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
    settings.AddRef();
    *out = &settings;
    return S_OK;
  }
  // Only the URI is logged; the resource context argument is not recorded.
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                          COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    calls.push_back("filter " + wide_to_utf8(uri));
    return S_OK;
  }
  // Each add_ stores its handler in the matching slot, so a second registration of the same event
  // replaces the first.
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
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* h,
                                               EventRegistrationToken* t) override {
    return content_loading.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                              EventRegistrationToken* t) override {
    return process_failed.add(h, t);
  }
  // Each remove_ ignores the token and empties the matching slot.
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken) override {
    return resource.clear();
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken) override {
    return message.clear();
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken) override {
    return navigation.clear();
  }
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken) override {
    return new_window.clear();
  }
  HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken) override {
    return permission.clear();
  }
  HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken) override {
    return content_loading.clear();
  }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken) override {
    return process_failed.clear();
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override {
    // The script is logged before script_result is checked, so a refused registration still shows
    // in calls.
    calls.push_back("script " + wide_to_utf8(script));
    if (FAILED(script_result)) return script_result;
    EventRegistrationToken ignored{};
    // On success the completion handler is held until finish_script invokes it, which stands in
    // for the engine finishing asynchronously; until then the glue has no confirmation.
    return script_done.add(done, &ignored);
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    calls.push_back("navigate " + wide_to_utf8(uri));
    return navigate_result;
  }
  HRESULT STDMETHODCALLTYPE Reload() override {
    ++reloads;
    return S_OK;
  }
  // Each JSON reply the glue sends is kept in order, and tests parse these strings to check id, ok
  // and value.
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    posted.push_back(wide_to_utf8(json));
    return S_OK;
  }
  // The script text is recorded, but the completion handler is dropped and never invoked.
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script,
                                          ICoreWebView2ExecuteScriptCompletedHandler*) override {
    scripts.push_back(wide_to_utf8(script));
    return S_OK;
  }
  // The engine finishes registering the script.
  void finish_script(HRESULT result = S_OK) { script_done.handler->Invoke(result, L"script-id"); }
  // A new document starts loading.
  void new_document() { content_loading.handler->Invoke(this, nullptr); }
};

// Its webview must be set before the glue asks for it, because get_CoreWebView2 adds a reference
// through that pointer and returns it. Focus and parent-position notifications are only counted,
// Close only sets a flag, and bounds keeps the last value put.
struct FakeController : StubICoreWebView2Controller2 {
  FakeWebView* webview = nullptr;
  int focus_moves = 0, parent_moves = 0;
  bool closed = false;
  RECT bounds{};
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
    webview->AddRef();
    *out = webview;
    return S_OK;
  }
  // The background colour and the visibility calls are accepted without being recorded.
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT r) override {
    bounds = r;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override {
    ++focus_moves;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    ++parent_moves;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    closed = true;
    return S_OK;
  }
};

struct FakeEnvironment : StubICoreWebView2Environment {
  // Owns every response it creates. The raw pointer handed out stays valid for the environment's
  // lifetime, which is how a test reads a response after the request handler has returned.
  std::vector<std::unique_ptr<FakeResponse>> made;
  // A failure is returned before the completion handler is stored. The parent window is recorded
  // even then, because it is set first.
  HRESULT controller_result = S_OK;  // what asking for a controller answers at once
  Slot<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> controller_done;
  HWND parent = nullptr;

  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                      LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** out) override {
    auto r = std::make_unique<FakeResponse>();
    r->status = status;
    r->reason = wide_to_utf8(reason);
    r->headers = wide_to_utf8(headers);
    // Drains the content stream so that the body can be compared byte for byte; a 404 answer's
    // body, for example, is checked against the core's error text.
    r->body = read_stream(content);
    *out = r.get();
    made.push_back(std::move(r));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND window, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override {
    parent = window;
    if (FAILED(controller_result)) return controller_result;
    EventRegistrationToken ignored{};
    return controller_done.add(done, &ignored);
  }
};

struct FakeRequest : StubICoreWebView2WebResourceRequest {
  std::wstring uri;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override {
    *out = co_string(uri);
    return S_OK;
  }
};

// The response pointer is stored without adding a reference. It stays null when the handler
// answers nothing, which tests read as "not served".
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

// Source and text are returned exactly as the test set them, so a test chooses the origin a
// message appears to come from.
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

// The page at the private origin sends one bridge message.
inline void send_message(FakeWebView& webview, const std::wstring& text,
                         const std::wstring& source = L"http://solmarek.localhost/index.html") {
  FakeMessageArgs args;
  args.source = source;
  args.text = text;
  // The handler runs synchronously. Any reply the glue posts at once is therefore already in
  // webview.posted when this returns.
  webview.message.handler->Invoke(&webview, &args);
}

// The cancelled flag stays false unless the handler cancels the navigation.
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
  // Starts at DEFAULT, so a test can tell whether the handler set ALLOW or DENY or left the
  // request alone.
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

struct FakeProcessFailedArgs : StubICoreWebView2ProcessFailedEventArgs {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* out) override {
    *out = kind;
    return S_OK;
  }
};

}  // namespace solmarek::windows_host::testing
