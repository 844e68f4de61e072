/*
 * Builds and runs the Linux desktop host around the core Application. It gathers the GTK,
 * WebKitGTK, HTTP, installer, secret and opener implementations into PlatformServices and hands
 * them to the Application. It then wires one WebKit view into one GTK window and loads the
 * application's start URL. create must succeed before run. Static callbacks receive the HostApp as
 * user data and forward scheme requests, navigation decisions and bridge messages to the
 * Application. quit and restart end the loop that run entered, and run returns the last recorded
 * status.
 */
#include "linux/host_app.h"

#include <libsoup/soup.h>

#include <filesystem>
#include <iostream>

#include "core/app/window.h"
#include "core/bridge_script.h"
#include "linux/app_config.h"
#include "linux/curl_http.h"
#include "linux/gio_opener.h"
#include "linux/gobject_ptr.h"
#include "linux/installer_launcher.h"
#include "linux/secret_protector.h"

#ifndef SOLMAREK_VERSION
#error "SOLMAREK_VERSION must be set by the build"
#endif
#ifndef SOLMAREK_SERVICE_ORIGIN
#error "SOLMAREK_SERVICE_ORIGIN must be set by the build"
#endif
#ifndef SOLMAREK_UPDATE_ENDPOINT
#error "SOLMAREK_UPDATE_ENDPOINT must be set by the build"
#endif
#ifndef SOLMAREK_UPDATE_PUBKEY
#error "SOLMAREK_UPDATE_PUBKEY must be set by the build"
#endif

namespace solmarek::linux_host {

namespace {

// GLib's default main context is the UI thread; invoking from another thread queues the work there.
class GlibUiThread final : public UiThread {
 public:
  void post(std::function<void()> work) override {
    // GLib carries only a raw pointer, so the work moves into a heap-allocated std::function. The
    // destroy notify passed last deletes it when GLib drops the source. A null context means the
    // default one: if the caller already owns it, the work runs inside this call; otherwise it is
    // queued there.
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        +[](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          // G_SOURCE_REMOVE makes each posted closure run once rather than on every loop
          // iteration.
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(work)),
        +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }
};

class ViewScripts final : public ScriptEvaluator {
 public:
  // Null before build and again once the window is destroyed or the host is torn down, so evaluate
  // does nothing then. Script results and errors are always discarded.
  WebKitWebView* view = nullptr;
  void evaluate(const std::string& script) override {
    if (view)
      webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                          nullptr);
  }
};

std::string profile_dir(const char* base) {
  GCharPtr path(g_build_filename(base, std::string(kIdentity.application_id).c_str(), nullptr));
  return path.get();
}

// A free name in the user's download folder for a file the page handed over.
std::string download_destination(const char* suggested) {
  // Falls back to "Downloads" under the home directory when no download folder is defined. A
  // failure to create the folder is ignored.
  const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  const std::filesystem::path folder =
      special ? std::filesystem::path(special) : std::filesystem::path(g_get_home_dir()) / "Downloads";
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  // filename() keeps only the last path element, so "../x/report.pdf" becomes "report.pdf". A
  // missing suggestion, or one ending in a separator, becomes "file".
  std::filesystem::path name = std::filesystem::path(suggested && *suggested ? suggested : "file").filename();
  if (name.empty() || name == "." || name == "..") name = "file";
  std::filesystem::path candidate = folder / name;
  // Counts up until a name is free: if "report.pdf" exists, the next tries are "report (1).pdf",
  // then "report (2).pdf", the number going between stem and extension.
  for (int n = 1; std::filesystem::exists(candidate); ++n) {
    candidate = folder / (name.stem().string() + " (" + std::to_string(n) + ")" + name.extension().string());
  }
  return candidate.string();
}

}  // namespace

// Owns the implementations the Application is given. app_ is declared after platform_, so the
// Application is destroyed before the services it refers to.
struct PlatformServices {
  std::shared_ptr<GlibUiThread> ui = std::make_shared<GlibUiThread>();
  ViewScripts scripts;
  std::shared_ptr<CurlHttpClient> http = std::make_shared<CurlHttpClient>();
  LinuxInstallerLauncher launcher;
  SecretServiceProtector protector;
  GioOpener opener;
};

UpdateConfig build_update_config() {
  return compiled_update_config(SOLMAREK_UPDATE_ENDPOINT, SOLMAREK_UPDATE_PUBKEY, SOLMAREK_VERSION,
                                TargetSystem::Linux);
}

// Measured by bench/host/memory.py: without hardware acceleration the web process keeps about 80 MiB less
// (PSS at the sign-in screen 204 instead of 278 MiB, on the home screen 224 instead of 391 MiB) and paints
// sooner with a software renderer; the cache model and the page cache made no measurable difference.
EngineTuning product_engine_tuning() { return {WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, {}, {}}; }

HostApp::HostApp(HostOptions options) : options_(std::move(options)), platform_(new PlatformServices) {}

HostApp::~HostApp() {
  // Clearing the script target first stops any evaluation into the view while the window goes
  // away.
  platform_->scripts.view = nullptr;
  if (window_) {
    GtkWidget* w = GTK_WIDGET(window_);
    // The "destroy" handler connected in build still runs and calls quit(0). Because the loop is
    // not running, that call only records the status.
    window_ = nullptr;
    gtk_widget_destroy(w);
  }
}

// The constructor is private, so create is the only way in. When build fails, the partly built
// host is destroyed here and only the error is returned.
Result<std::unique_ptr<HostApp>> HostApp::create(HostOptions options) {
  std::unique_ptr<HostApp> app(new HostApp(std::move(options)));
  if (auto built = app->build(); !built) return Error{built.error()};
  return app;
}

// The Application is made first because the scheme, navigation and bridge handlers installed
// afterwards call into it.
Result<Unit> HostApp::build() {
  // 1.–2. The application: compiled-in configuration, facilities and permissions.
  ApplicationConfig config;
  config.version = SOLMAREK_VERSION;
  config.origins = {std::string(kPrivateOrigin), std::string(kBridgeOrigin)};
  config.service_origin = SOLMAREK_SERVICE_ORIGIN;
  config.package = &client_package();
  config.serve = options_.serve;
  // An update configuration given in the options takes precedence over the one compiled into the
  // build.
  config.update = options_.update ? *options_.update : build_update_config();
  config.host_args = options_.args;
  // Both lambdas capture this, so they are valid only while this HostApp lives.
  app_ = std::make_unique<Application>(
      std::move(config),
      Platform{platform_->ui, platform_->scripts, platform_->http, platform_->launcher, platform_->protector,
               platform_->opener,
               ProcessControl{[this] { return restart(); }, [this](int status) { quit(status); }}});

  // 3. The web engine with this user's persistent profile.
  const std::string data_dir = profile_dir(g_get_user_data_dir());
  // Data and cache go to separate per-user directories, each ending in the application id, so the
  // profile persists across runs. Tuning fields left unset keep the engine defaults.
  const std::string cache_dir = profile_dir(g_get_user_cache_dir());
  GObjectPtr<WebKitWebsiteDataManager> data(WEBKIT_WEBSITE_DATA_MANAGER(
      g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_dir.c_str(),
                   "base-cache-directory", cache_dir.c_str(), nullptr)));
  const EngineTuning& tuning = options_.engine;
  GObjectPtr<WebKitWebContext> context(webkit_web_context_new_with_website_data_manager(data.get()));
  if (tuning.cache_model) webkit_web_context_set_cache_model(context.get(), *tuning.cache_model);
  const std::string scheme(kScheme);
  // Requests for the private scheme reach on_scheme_request with this host as user data.
  webkit_web_context_register_uri_scheme(context.get(), scheme.c_str(), &HostApp::on_scheme_request, this,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context.get());
  // Marking the scheme secure and CORS-enabled lets its pages count as secure origins and take
  // part in cross-origin requests.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  // Files the page hands over (object URLs) are saved to the download folder, never shown in the window.
  g_signal_connect(context.get(), "download-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) {
                     // Each download gets its own handler that picks a free file in the download
                     // folder.
                     g_signal_connect(
                         download, "decide-destination",
                         G_CALLBACK(+[](WebKitDownload* d, gchar* suggested, gpointer) -> gboolean {
                           const std::string path = download_destination(suggested);
                           GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
                           if (uri) webkit_download_set_destination(d, uri.get());
                           // Returning TRUE tells WebKit the destination has been decided here.
                           return TRUE;
                         }),
                         nullptr);
                   }),
                   nullptr);

  // The bridge script runs in the top frame only, at document start, before any script of the
  // page.
  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  const std::string handler(kBridgeHandler);
  const std::string script = page_bridge_script(BridgeTransport::WebKit);
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content.get(), user_script);
  webkit_user_script_unref(user_script);
  // A null world name registers the handler in the default script world, where the injected script
  // runs.
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), handler.c_str(),
                                                                         nullptr);
  // The signal is detailed with the handler name, so only messages sent to that handler reach
  // on_bridge_message.
  const std::string signal = "script-message-with-reply-received::" + handler;
  g_signal_connect(content.get(), signal.c_str(), G_CALLBACK(&HostApp::on_bridge_message), this);

  GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  webkit_settings_set_enable_javascript(settings.get(), TRUE);
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);
  if (tuning.acceleration)
    webkit_settings_set_hardware_acceleration_policy(settings.get(), *tuning.acceleration);
  if (tuning.page_cache) webkit_settings_set_enable_page_cache(settings.get(), *tuning.page_cache);

  // 4. The window "main" and its view.
  view_ =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "user-content-manager",
                                   content.get(), "settings", settings.get(), nullptr));
  platform_->scripts.view = view_;
  const Rgba bg = kMainWindow.background;
  // GDK takes channels from 0 to 1, so each byte is divided by 255: 255 becomes 1.0 and 51 becomes
  // 0.2.
  const GdkRGBA background = {bg.r / 255.0, bg.g / 255.0, bg.b / 255.0, bg.a / 255.0};
  webkit_web_view_set_background_color(view_, &background);
  // Page zoom stays at 100 %: the engine's own zoom changes are undone, and zoom gestures are not passed on.
  g_signal_connect(view_, "notify::zoom-level", G_CALLBACK(+[](WebKitWebView* v, GParamSpec*, gpointer) {
                     // Resetting the level notifies again, but that notification sees 1.0 and
                     // stops.
                     if (webkit_web_view_get_zoom_level(v) != 1.0) webkit_web_view_set_zoom_level(v, 1.0);
                   }),
                   nullptr);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&HostApp::on_decide_policy), this);
  // No second window: requests for a new one are declined.
  g_signal_connect(view_, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) {
                     // Returning null from "create" means no view is made for the request.
                     return static_cast<GtkWidget*>(nullptr);
                   }),
                   nullptr);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, std::string(kMainWindow.title).c_str());
  gtk_window_set_role(window_, std::string(kMainWindow.label).c_str());
  gtk_window_set_default_size(window_, kMainWindow.width, kMainWindow.height);
  GdkGeometry hints{};
  hints.min_width = kMainWindow.min_width;
  hints.min_height = kMainWindow.min_height;
  gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  GtkCssProvider* css = gtk_css_provider_new();
  // The window gets the view's color through CSS; red 10, green 20, blue 30 gives "window {
  // background-color: rgb(10, 20, 30); }".
  const std::string window_css = "window { background-color: rgb(" + std::to_string(bg.r) + ", " +
                                 std::to_string(bg.g) + ", " + std::to_string(bg.b) + "); }";
  gtk_css_provider_load_from_data(css, window_css.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window_)), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  // On close, GTK destroys the window; the handler forgets window and view so the destructor has
  // nothing left to destroy, and ends the loop with status 0.
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* host = static_cast<HostApp*>(self);
                     host->window_ = nullptr;
                     host->platform_->scripts.view = nullptr;
                     host->quit(0);
                   }),
                   this);

  webkit_web_view_load_uri(view_, app_->start_url().c_str());
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  return Unit{};
}

// running_ is set before gtk_main so quit, called from callbacks, knows it may leave the loop.
int HostApp::run() {
  running_ = true;
  gtk_main();
  running_ = false;
  return status_;
}

// Outside the loop, quit only records the status.
void HostApp::quit(int status) {
  status_ = status;
  if (running_) {
    running_ = false;
    gtk_main_quit();
  }
}

// Starts a new copy of the program with the same arguments. On success it ends this one; on
// failure it logs and returns false with the loop still running.
bool HostApp::restart() {
  GError* raw = nullptr;
  // /proc/self/exe names the running binary even when it was started through a relative path or a
  // link.
  GCharPtr exe(g_file_read_link("/proc/self/exe", &raw));
  GErrorPtr error(raw);
  std::vector<char*> argv;
  // With G_SPAWN_FILE_AND_ARGV_ZERO, the first entry is the file to run and the rest is the
  // child's argv, so the original argv[0] is kept. When the link cannot be read, the original
  // argv[0] is run instead.
  argv.push_back(exe ? exe.get() : options_.args.front().data());
  for (auto& a : options_.args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Only the standard streams go to the new process: GLib closes every other descriptor of this one.
  if (!g_spawn_async(nullptr, argv.data(), nullptr,
                     static_cast<GSpawnFlags>(G_SPAWN_FILE_AND_ARGV_ZERO | G_SPAWN_CHILD_INHERITS_STDIN),
                     nullptr, nullptr, nullptr, &raw)) {
    error.reset(raw);
    std::cerr << "restart failed: " << (error ? error->message : "unknown error") << std::endl;
    return false;
  }
  // The old process ends only after the spawn succeeded.
  quit(0);
  return true;
}

// FALSE leaves the decision to WebKit's default handling. TRUE means this handler has used the
// decision.
gboolean HostApp::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self) {
  // New-window and response decisions fall to the defaults.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* host = static_cast<HostApp*>(self);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  switch (host->app_->navigation(uri ? uri : "")) {
    case Navigation::Allow:
      return FALSE;
    case Navigation::Download:
      // Turns the navigation into a download, which fires the "download-started" handler set up in
      // build.
      webkit_policy_decision_download(decision);
      return TRUE;
    case Navigation::Refuse:
      break;
  }
  // Refuse, and any value not matched above, ignores the navigation.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// A failed serve finishes the request with a not-found error carrying the core's message.
void HostApp::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  auto* host = static_cast<HostApp*>(self);
  const char* path = webkit_uri_scheme_request_get_path(request);
  Result<Response> response = host->app_->serve(path ? path : "");
  if (!response) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, response.error().c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  Response& r = response.value();
  // The size is read before the body is moved away.
  const gsize size = r.body.size();
  // The stream takes the body over without a copy.
  auto* body = new std::string(std::move(r.body));
  // The GBytes deletes the heap string when its last reference goes. The stream keeps a reference,
  // so the body lives while WebKit reads it.
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), size, +[](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  GObjectPtr<WebKitURISchemeResponse> out(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  // The reason phrase is "OK" whatever the status code.
  webkit_uri_scheme_response_set_status(out.get(), static_cast<guint>(r.status), "OK");
  webkit_uri_scheme_response_set_content_type(out.get(), r.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : r.headers)
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(out.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, out.get());
}

// The Application gets the URI of the shown page and a callback that sends the reply. It may call
// that callback after this handler has returned. Non-string messages arrive as empty text.
gboolean HostApp::on_bridge_message(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self) {
  auto* host = static_cast<HostApp*>(self);
  // The reply handle and its JavaScript context are kept until the command answers.
  struct Pending {
    WebKitScriptMessageReply* reply = nullptr;
    GObjectPtr<JSCContext> context;
    ~Pending() {
      if (reply) webkit_script_message_reply_unref(reply);
    }
  };
  // answer captures this shared_ptr, so the reply and context stay referenced while any copy of
  // answer exists.
  auto pending = std::make_shared<Pending>();
  pending->reply = webkit_script_message_reply_ref(reply);
  pending->context.reset(JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))));
  auto answer = [pending](const std::string& text) {
    GObjectPtr<JSCValue> v(jsc_value_new_string(pending->context.get(), text.c_str()));
    webkit_script_message_reply_return_value(pending->reply, v.get());
  };
  // The page that sent the message is the one the view shows (the bridge is installed in its top frame).
  const char* shown = webkit_web_view_get_uri(host->view_);
  GCharPtr text(jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr);
  host->app_->on_bridge_message(shown ? shown : "", text ? text.get() : "", answer);
  // TRUE tells WebKit that a reply will be sent through the reply handle.
  return TRUE;
}

}  // namespace solmarek::linux_host
