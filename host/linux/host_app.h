// The Linux host: one GTK window with a WebKitGTK view serving the client package from the private
// origin, with the command bridge installed before any page script. The application is the core's.
#pragma once

#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/app/application.h"

namespace solmarek::linux_host {

// Web-engine settings that trade memory for speed; bench/host/ measures them. Unset: the engine's default.
struct EngineTuning {
  std::optional<WebKitHardwareAccelerationPolicy> acceleration;
  std::optional<WebKitCacheModel> cache_model;
  std::optional<bool> page_cache;  // keeping left pages for back and forward
};

// What the product uses.
EngineTuning product_engine_tuning();

struct HostOptions {
  std::vector<std::string> args;       // the command line, argv[0] included, kept for restart and updates
  ServeFn serve;                       // defaults to the compiled-in package under the configured policy
  std::optional<UpdateConfig> update;  // defaults to the update settings of the build
  EngineTuning engine = product_engine_tuning();
};

// The update settings compiled into this build.
UpdateConfig build_update_config();

class HostApp {
 public:
  static Result<std::unique_ptr<HostApp>> create(HostOptions options);
  ~HostApp();
  HostApp(const HostApp&) = delete;
  HostApp& operator=(const HostApp&) = delete;

  // Runs the event loop; returns the process status.
  int run();
  void quit(int status);
  bool restart();

  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }
  Application& application() { return *app_; }

 private:
  explicit HostApp(HostOptions options);
  Result<Unit> build();

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_bridge_message(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);

  HostOptions options_;
  std::unique_ptr<struct PlatformServices> platform_;
  std::unique_ptr<Application> app_;
  GtkWindow* window_ = nullptr;  // owned by GTK once shown; destroyed in the destructor
  WebKitWebView* view_ = nullptr;
  int status_ = 0;
  bool running_ = false;
};

}  // namespace solmarek::linux_host
