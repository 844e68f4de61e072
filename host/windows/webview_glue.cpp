#include "windows/webview_glue.h"

#include <shlwapi.h>

#include <optional>

#include "core/url.h"
#include "windows/windows_error.h"

namespace solmarek::windows_host {
namespace {

// WebView2 hands out strings it allocated with CoTaskMemAlloc.
std::string take_string(LPWSTR raw) {
  if (!raw) return {};
  std::string text = wide_to_utf8(raw);
  CoTaskMemFree(raw);
  return text;
}

Error hresult_error(const char* what, HRESULT hr) {
  return Error{std::string(what) + ": " + windows_error_details(static_cast<std::uint32_t>(hr))};
}

std::wstring header_block(const Response& response) {
  std::wstring block;
  for (const auto& [name, value] : response.headers) block += utf8_to_wide(name + ": " + value + "\r\n");
  return block;
}

const wchar_t* reason_phrase(int status) {
  switch (status) {
    case 200:
      return L"OK";
    case 400:
      return L"Bad Request";
    case 404:
      return L"Not Found";
    default:
      return L"Internal Server Error";
  }
}

}  // namespace

std::string origin_of(std::string_view uri) {
  const auto parsed = parse_absolute_url(uri);
  if (!parsed || parsed->host.empty()) return {};
  std::string origin = parsed->scheme + "://" + parsed->host;
  if (!parsed->port.empty()) origin += ":" + parsed->port;
  return origin;
}

std::string private_path(std::string_view uri, std::string_view private_origin) {
  if (uri.size() <= private_origin.size() || uri.substr(0, private_origin.size()) != private_origin ||
      uri[private_origin.size()] != '/')
    return {};
  std::string_view path = uri.substr(private_origin.size());
  path = path.substr(0, path.find_first_of("?#"));
  return std::string(path);
}

HRESULT ViewGlue::on_web_resource(ICoreWebView2WebResourceRequestedEventArgs* args) const {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put())) || !request) return S_OK;
  LPWSTR raw_uri = nullptr;
  if (FAILED(request->get_Uri(&raw_uri))) return S_OK;
  const std::string uri = take_string(raw_uri);
  const std::string path = private_path(uri, config_.private_origin);
  // The filter admits only the private origin; anything else is left to the engine, which refuses it.
  if (path.empty()) return S_OK;

  Response response;
  if (auto served = config_.serve(path)) {
    response = std::move(served.value());
  } else {
    response.status = 404;
    response.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
    response.body = served.error();
  }
  ComPtr<IStream> body = ComPtr<IStream>::adopt(SHCreateMemStream(
      reinterpret_cast<const BYTE*>(response.body.data()), static_cast<UINT>(response.body.size())));
  if (!body) return E_OUTOFMEMORY;
  const std::wstring headers = header_block(response);
  ComPtr<ICoreWebView2WebResourceResponse> answer;
  const HRESULT hr = environment_->CreateWebResourceResponse(
      body.get(), response.status, reason_phrase(response.status), headers.c_str(), answer.put());
  if (FAILED(hr)) return hr;
  return args->put_Response(answer.get());
}

HRESULT ViewGlue::on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args) const {
  LPWSTR raw_source = nullptr;
  if (FAILED(args->get_Source(&raw_source))) return S_OK;
  // Only pages of the private origin may reach the host's commands; a frame or page of any other origin
  // is not answered at all.
  if (origin_of(take_string(raw_source)) != config_.private_origin) return S_OK;
  LPWSTR raw_message = nullptr;
  if (FAILED(args->TryGetWebMessageAsString(&raw_message))) return S_OK;
  // Call and channel ids start again in every document: a reply or a download event that arrives after
  // the page was reloaded or left would reach a call or channel of the new document, so both go only to
  // the document that asked.
  const auto to_this_document = [this](std::function<void(ICoreWebView2*, LPCWSTR)> act) {
    return ViewConfig::PageAction([target = std::weak_ptr<Page>(page_), document = page_->document,
                                   act = std::move(act)](const std::string& text) {
      const auto page = target.lock();
      if (!page || page->document != document) return;
      const std::wstring wide = utf8_to_wide(text);
      act(page->webview.get(), wide.c_str());
    });
  };
  config_.on_message(
      take_string(raw_message),
      to_this_document([](ICoreWebView2* view, LPCWSTR json) { view->PostWebMessageAsJson(json); }),
      to_this_document([](ICoreWebView2* view, LPCWSTR script) { view->ExecuteScript(script, nullptr); }));
  return S_OK;
}

HRESULT ViewGlue::on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) const {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
  if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
  switch (kind) {
    // The view and its controller are closed with the browser process: only a new one shows the page.
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      if (config_.engine_lost) config_.engine_lost();
      return S_OK;
    // The view lives on with an empty or frozen page: loading it again starts a new renderer.
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      return webview_->Reload();
    // Frames, the GPU and helper processes are restarted by the engine itself.
    default:
      return S_OK;
  }
}

Result<std::unique_ptr<ViewGlue>> ViewGlue::attach(ICoreWebView2Environment* environment,
                                                   ICoreWebView2* webview, ViewConfig config) {
  auto glue = std::make_unique<ViewGlue>(Key{}, ComPtr<ICoreWebView2Environment>::share(environment),
                                         ComPtr<ICoreWebView2>::share(webview), std::move(config));
  ViewGlue* self = glue.get();

  ComPtr<ICoreWebView2Settings> settings;
  HRESULT hr = webview->get_Settings(settings.put());
  if (FAILED(hr) || !settings) return hresult_error("cannot read the view settings", hr);
  settings->put_IsScriptEnabled(TRUE);
  // Ctrl with the wheel, plus or minus leaves the page at 100 %.
  settings->put_IsZoomControlEnabled(FALSE);
  settings->put_IsStatusBarEnabled(FALSE);
  settings->put_AreHostObjectsAllowed(FALSE);
  settings->put_IsWebMessageEnabled(TRUE);
  const BOOL developer = self->config_.developer_features ? TRUE : FALSE;
  settings->put_AreDefaultContextMenusEnabled(developer);
  settings->put_AreDevToolsEnabled(developer);
  // Reload, find, print and the developer tools' keys; runtimes without this setting keep them.
  if (auto settings3 = settings.query<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3))
    settings3->put_AreBrowserAcceleratorKeysEnabled(developer);

  const std::wstring filter = utf8_to_wide(self->config_.private_origin + "/*");
  hr = webview->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  if (FAILED(hr)) return hresult_error("cannot serve the private origin", hr);
  hr = webview->add_WebResourceRequested(
      make_handler<ICoreWebView2WebResourceRequestedEventHandler,
                   &IID_ICoreWebView2WebResourceRequestedEventHandler>(
          [self](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
            return self->on_web_resource(args);
          })
          .get(),
      &self->tokens_[0]);
  if (FAILED(hr)) return hresult_error("cannot serve the private origin", hr);

  hr = webview->add_WebMessageReceived(
      make_handler<ICoreWebView2WebMessageReceivedEventHandler,
                   &IID_ICoreWebView2WebMessageReceivedEventHandler>(
          [self](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
            return self->on_web_message(args);
          })
          .get(),
      &self->tokens_[1]);
  if (FAILED(hr)) return hresult_error("cannot receive the page's messages", hr);

  hr = webview->add_NavigationStarting(
      make_handler<ICoreWebView2NavigationStartingEventHandler,
                   &IID_ICoreWebView2NavigationStartingEventHandler>(
          [self](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
            LPWSTR raw = nullptr;
            const bool known = SUCCEEDED(args->get_Uri(&raw));
            if (!known || !self->config_.may_navigate(take_string(raw))) args->put_Cancel(TRUE);
            return S_OK;
          })
          .get(),
      &self->tokens_[2]);
  if (FAILED(hr)) return hresult_error("cannot guard navigation", hr);

  // Handled without a new window: the page never gets a second one (its external links go to the browser
  // through the bridge).
  hr =
      webview->add_NewWindowRequested(make_handler<ICoreWebView2NewWindowRequestedEventHandler,
                                                   &IID_ICoreWebView2NewWindowRequestedEventHandler>(
                                          [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                                            return args->put_Handled(TRUE);
                                          })
                                          .get(),
                                      &self->tokens_[3]);
  if (FAILED(hr)) return hresult_error("cannot refuse new windows", hr);

  hr = webview->add_PermissionRequested(
      make_handler<ICoreWebView2PermissionRequestedEventHandler,
                   &IID_ICoreWebView2PermissionRequestedEventHandler>(
          [self](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
            COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
            args->get_PermissionKind(&kind);
            LPWSTR raw = nullptr;
            const std::string origin = SUCCEEDED(args->get_Uri(&raw)) ? origin_of(take_string(raw)) : "";
            return args->put_State(self->config_.permission(kind, origin));
          })
          .get(),
      &self->tokens_[4]);
  if (FAILED(hr)) return hresult_error("cannot answer permission requests", hr);

  // A new document (not a same-document navigation) begins before any of its scripts run.
  hr = webview->add_ContentLoading(
      make_handler<ICoreWebView2ContentLoadingEventHandler, &IID_ICoreWebView2ContentLoadingEventHandler>(
          [self](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
            ++self->page_->document;
            return S_OK;
          })
          .get(),
      &self->tokens_[5]);
  if (FAILED(hr)) return hresult_error("cannot follow the page's documents", hr);

  hr = webview->add_ProcessFailed(
      make_handler<ICoreWebView2ProcessFailedEventHandler, &IID_ICoreWebView2ProcessFailedEventHandler>(
          [self](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
            return self->on_process_failed(args);
          })
          .get(),
      &self->tokens_[6]);
  if (FAILED(hr)) return hresult_error("cannot watch the engine's processes", hr);

  // The entry page is loaded only once the bridge script is registered, so that it runs before the first
  // script of the first page. A failure there leaves an empty window, so it ends start-up.
  const std::wstring script = utf8_to_wide(self->config_.bridge_script);
  const std::wstring entry = utf8_to_wide(self->config_.start_url);
  std::weak_ptr<Page> target = self->page_;
  auto on_registered = [target, entry, failed = self->config_.failed](HRESULT result, LPCWSTR) {
    const auto page = target.lock();
    if (!page) return S_OK;  // the view was given up meanwhile
    std::optional<Error> error;
    if (FAILED(result))
      error = hresult_error("cannot install the bridge", result);
    else if (const HRESULT navigated = page->webview->Navigate(entry.c_str()); FAILED(navigated))
      error = hresult_error("cannot open the client", navigated);
    if (error && failed) failed(error->message);
    return S_OK;
  };
  hr = webview->AddScriptToExecuteOnDocumentCreated(
      script.c_str(), make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                                   &IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
                          std::move(on_registered))
                          .get());
  if (FAILED(hr)) return hresult_error("cannot install the bridge", hr);
  return glue;
}

ViewGlue::~ViewGlue() {
  webview_->remove_WebResourceRequested(tokens_[0]);
  webview_->remove_WebMessageReceived(tokens_[1]);
  webview_->remove_NavigationStarting(tokens_[2]);
  webview_->remove_NewWindowRequested(tokens_[3]);
  webview_->remove_PermissionRequested(tokens_[4]);
  webview_->remove_ContentLoading(tokens_[5]);
  webview_->remove_ProcessFailed(tokens_[6]);
}

}  // namespace solmarek::windows_host
