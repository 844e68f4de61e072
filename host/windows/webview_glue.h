// The WebView2 view of the window "main": the packaged client answered on the private origin, the bridge
// script before any page script, the bridge over web messages from the private origin only, navigation
// held to the private origin, no new windows, no page zoom, and web permissions per the host's set.
#pragma once

#include <windows.h>

#include <WebView2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"
#include "core/serve.h"
#include "windows/com.h"

namespace solmarek::windows_host {

struct ViewConfig {
  std::string private_origin;  // "http://<reserved host>", no trailing slash
  std::string start_url;       // the entry page on the private origin
  std::string bridge_script;   // installed at document creation, before the page's own scripts
  std::function<Result<Response>(std::string_view path)> serve;
  std::function<bool(std::string_view uri)> may_navigate;
  // One message of the page's bridge: `reply` posts a JSON text back to the page, `run_script` runs a
  // script in it (channel messages); both reach only the document that sent the message.
  using PageAction = std::function<void(const std::string& text)>;
  std::function<void(std::string message, PageAction reply, PageAction run_script)> on_message;
  std::function<COREWEBVIEW2_PERMISSION_STATE(COREWEBVIEW2_PERMISSION_KIND kind, std::string_view origin)>
      permission;
  // The engine's context menu, browser accelerator keys (reload, find, print) and developer tools: a
  // development build keeps them, a release build turns them off.
  bool developer_features = false;
  // Start-up could not finish after attach() returned (the bridge script or the first navigation failed).
  std::function<void(const std::string& error)> failed;
  // The engine's browser process is gone: the view is dead and must be made again.
  std::function<void()> engine_lost;
};

// The request path of an address on the private origin ("/assets/a.js"), without query or fragment; empty
// when the address is not on it.
std::string private_path(std::string_view uri, std::string_view private_origin);

// The origin of an address: scheme, host and port as the page sees them ("http://x.localhost").
std::string origin_of(std::string_view uri);

class ViewGlue {
 public:
  // Configures `webview` and registers its handlers; navigates to the entry page once the bridge script
  // is in place. `environment` makes the web-resource responses.
  static Result<std::unique_ptr<ViewGlue>> attach(ICoreWebView2Environment* environment,
                                                  ICoreWebView2* webview, ViewConfig config);

  struct Key {};  // only attach() makes one
  ViewGlue(Key, ComPtr<ICoreWebView2Environment> environment, ComPtr<ICoreWebView2> webview,
           ViewConfig config)
      : environment_(std::move(environment)), webview_(std::move(webview)), config_(std::move(config)) {}
  ViewGlue(const ViewGlue&) = delete;
  ViewGlue& operator=(const ViewGlue&) = delete;
  ~ViewGlue();

 private:
  // The page now shown; replies are posted only to the document that asked. Callers hold it weakly, so a
  // reply that outlives the glue is dropped wherever it is released.
  struct Page {
    ComPtr<ICoreWebView2> webview;
    std::uint64_t document = 0;
  };

  HRESULT on_web_resource(ICoreWebView2WebResourceRequestedEventArgs* args) const;
  HRESULT on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args) const;
  HRESULT on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) const;

  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2> webview_;
  ViewConfig config_;
  std::shared_ptr<Page> page_ = std::make_shared<Page>(Page{webview_, 0});
  EventRegistrationToken tokens_[7]{};
};

}  // namespace solmarek::windows_host
