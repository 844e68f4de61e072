#include "linux/host_app.h"

#include <libsoup/soup.h>

#include <iostream>

#include "core/bridge_script.h"
#include "core/host_commands.h"
#include "linux/app_config.h"
#include "linux/gio_opener.h"
#include "linux/gobject_ptr.h"
#include "linux/secret_protector.h"
#include "linux/update_service.h"

#ifndef SOLMAREK_VERSION
#error "SOLMAREK_VERSION must be set by the build"
#endif
#ifndef SOLMAREK_SERVICE_ORIGIN
#error "SOLMAREK_SERVICE_ORIGIN must be set by the build"
#endif

namespace solmarek::linux_host {

struct PlatformServices {
  SecretServiceProtector protector;
  GioOpener opener;
  std::unique_ptr<UpdateService> updater;
};

namespace {

std::string profile_dir(const char* base) {
  GCharPtr path(g_build_filename(base, std::string(kApplicationId).c_str(), nullptr));
  return path.get();
}

bool is_private_origin(std::string_view uri) {
  const std::string prefix = std::string(kScheme) + "://localhost/";
  return uri.substr(0, prefix.size()) == prefix;
}

std::string reply_text(const CommandOutcome& outcome) {
  Json reply = {{"ok", outcome.ok}, {outcome.ok ? "value" : "error", outcome.value}};
  return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Keeps the page's reply handle and its JavaScript context until the command answers.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  ~PendingReply() {
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  void answer(const CommandOutcome& outcome) {
    const std::string text = reply_text(outcome);
    GObjectPtr<JSCValue> value(jsc_value_new_string(context, text.c_str()));
    webkit_script_message_reply_return_value(reply, value.get());
  }
};

}  // namespace

HostApp::HostApp(HostOptions options) : options_(std::move(options)), platform_(new PlatformServices) {}

HostApp::~HostApp() {
  if (window_) {
    GtkWidget* w = GTK_WIDGET(window_);
    window_ = nullptr;
    gtk_widget_destroy(w);
  }
}

Result<std::unique_ptr<HostApp>> HostApp::create(HostOptions options) {
  std::unique_ptr<HostApp> app(new HostApp(std::move(options)));
  if (auto built = app->build(); !built) return Error{built.error()};
  return app;
}

Result<Unit> HostApp::build() {
  // 1. Compiled-in configuration: the package under the configured policy unless a caller serves.
  if (!options_.serve) {
    auto server =
        std::make_shared<Server>(client_package(), configured_policy(SOLMAREK_SERVICE_ORIGIN, kBridgeOrigin));
    options_.serve = [server](std::string_view path) { return server->serve(path); };
  }

  // 2. Facilities in order: process, update, application commands; then the window's permission set.
  register_process_facility(
      registry_, ProcessControl{[this] { return restart(); }, [this](int status) { quit(status); }},
      SOLMAREK_VERSION);
  platform_->updater = std::make_unique<UpdateService>(
      options_.update ? *options_.update : UpdateService::build_config(SOLMAREK_VERSION), options_.args,
      UpdateHooks{[this](std::uint64_t channel, const Json& m) { send_to_channel(channel, m); },
                  [this](int status) { quit(status); }});
  platform_->updater->register_commands(registry_);
  register_application_commands(registry_, platform_->protector, platform_->opener);
  grant_main_window_permissions(registry_);

  // 3. The web engine with this user's persistent profile.
  const std::string data_dir = profile_dir(g_get_user_data_dir());
  const std::string cache_dir = profile_dir(g_get_user_cache_dir());
  GObjectPtr<WebKitWebsiteDataManager> data(WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_dir.c_str(),
                   "base-cache-directory", cache_dir.c_str(), nullptr)));
  GObjectPtr<WebKitWebContext> context(webkit_web_context_new_with_website_data_manager(data.get()));
  const std::string scheme(kScheme);
  webkit_web_context_register_uri_scheme(context.get(), scheme.c_str(), &HostApp::on_scheme_request, this,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  const std::string handler(kBridgeHandler);
  const std::string script =
      bridge_script("((h) => (text) => h.postMessage(text))(window.webkit.messageHandlers." + handler + ")");
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content.get(), user_script);
  webkit_user_script_unref(user_script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), handler.c_str(),
                                                                         nullptr);
  const std::string signal = "script-message-with-reply-received::" + handler;
  g_signal_connect(content.get(), signal.c_str(), G_CALLBACK(&HostApp::on_bridge_message), this);

  GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  webkit_settings_set_enable_javascript(settings.get(), TRUE);
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);

  // 4. The window "main" and its view.
  view_ =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "user-content-manager",
                                   content.get(), "settings", settings.get(), nullptr));
  const GdkRGBA background = {kBackground[0], kBackground[1], kBackground[2], kBackground[3]};
  webkit_web_view_set_background_color(view_, &background);
  // Page zoom stays at 100 %: the engine's own zoom changes are undone, and zoom gestures are not passed on.
  g_signal_connect(view_, "notify::zoom-level", G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, gpointer) {
                     if (webkit_web_view_get_zoom_level(v) != 1.0) webkit_web_view_set_zoom_level(v, 1.0);
                   }),
                   nullptr);
  // The window only ever shows the private origin: a main-frame navigation elsewhere is dropped, so no other
  // origin's page runs where the bridge is reachable. External links go to the browser through the client.
  g_signal_connect(view_, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer) -> gboolean {
                     if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
                     WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
                         WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                     const char* uri =
                         webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                     const std::string_view target = uri ? uri : "";
                     // Object URLs the page made (downloads of decrypted files) belong to the same origin.
                     if (is_private_origin(target) ||
                         (target.substr(0, 5) == "blob:" && is_private_origin(target.substr(5))))
                       return FALSE;
                     webkit_policy_decision_ignore(decision);
                     return TRUE;
                   }),
                   nullptr);
  // No second window: requests for a new one are declined.
  g_signal_connect(view_, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) {
                     return static_cast<GtkWidget*>(nullptr);
                   }),
                   nullptr);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, std::string(kWindowTitle).c_str());
  gtk_window_set_role(window_, std::string(kWindowLabel).c_str());
  gtk_window_set_default_size(window_, kInitialWidth, kInitialHeight);
  GdkGeometry hints{};
  hints.min_width = kMinWidth;
  hints.min_height = kMinHeight;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "window { background-color: rgb(49, 51, 56); }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window_)), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* app = static_cast<HostApp*>(self);
                     app->window_ = nullptr;
                     app->quit(0);
                   }),
                   this);

  webkit_web_view_load_uri(view_, std::string(kStartUrl).c_str());
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  return Unit{};
}

int HostApp::run() {
  running_ = true;
  gtk_main();
  running_ = false;
  return status_;
}

void HostApp::quit(int status) {
  status_ = status;
  if (running_) {
    running_ = false;
    gtk_main_quit();
  }
}

bool HostApp::restart() {
  GErrorPtr error;
  GError* raw = nullptr;
  GCharPtr exe(g_file_read_link("/proc/self/exe", &raw));
  error.reset(raw);
  std::vector<char*> argv;
  argv.push_back(exe ? exe.get() : options_.args.front().data());
  for (auto& a : options_.args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (!g_spawn_async(nullptr, argv.data(), nullptr,
                     static_cast<GSpawnFlags>(G_SPAWN_FILE_AND_ARGV_ZERO | G_SPAWN_LEAVE_DESCRIPTORS_OPEN |
                                              G_SPAWN_CHILD_INHERITS_STDIN),
                     nullptr, nullptr, nullptr, &raw)) {
    error.reset(raw);
    std::cerr << "restart failed: " << (error ? error->message : "unknown error") << std::endl;
    return false;
  }
  quit(0);
  return true;
}

void HostApp::send_to_channel(std::uint64_t channel, const Json& message) {
  if (!view_) return;
  const std::string script =
      channel_delivery_script(channel, message.dump(-1, ' ', true, Json::error_handler_t::replace));
  webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void HostApp::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* app = static_cast<HostApp*>(self);
  const char* path = webkit_uri_scheme_request_get_path(request);
  Result<Response> response = Error{"no response"};
  try {
    response = app->options_.serve(path ? path : "");
  } catch (const std::exception& e) {
    response = Error{e.what()};
  }
  if (!response) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, response.error().c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  Response& r = response.value();
  const gsize size = r.body.size();
  GBytes* bytes = g_bytes_new(r.body.data(), size);
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  GObjectPtr<WebKitURISchemeResponse> out(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(out.get(), static_cast<guint>(r.status), "OK");
  webkit_uri_scheme_response_set_content_type(out.get(), r.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : r.headers)
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(out.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, out.get());
}

gboolean HostApp::on_bridge_message(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self) {
  auto* app = static_cast<HostApp*>(self);
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  try {
    // Only the private origin may use the bridge (the window never shows another; this guards the bridge
    // itself).
    const char* shown = webkit_web_view_get_uri(app->view_);
    if (!is_private_origin(shown ? shown : "")) {
      pending->answer(CommandOutcome::failure("Команды доступны только страницам приложения"));
      return TRUE;
    }
    if (!jsc_value_is_string(value)) {
      pending->answer(CommandOutcome::failure("Некорректный вызов команды: ожидается текст JSON"));
      return TRUE;
    }
    GCharPtr text(jsc_value_to_string(value));
    CallContext ctx{[app](std::uint64_t channel, const Json& m) { app->send_to_channel(channel, m); }};
    app->registry_.dispatch(text.get(), ctx, [pending](CommandOutcome outcome) { pending->answer(outcome); });
  } catch (const std::exception& e) {
    pending->answer(CommandOutcome::failure(std::string("Внутренняя ошибка команды: ") + e.what()));
  }
  return TRUE;
}

}  // namespace solmarek::linux_host
