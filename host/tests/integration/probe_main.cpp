// The host under test control: the same HostApp as solmarek-quillon, driven line by line over stdin by
// the integration tests. Answers are single lines on stdout starting with "probe ".
//   call JS          runs JS as an async function body in the page; answers its JSON result or the error
//   title | size | zoom | hints
//   resize W H       asks GTK for a new client-area size
//   snapshot PATH    writes the view as PNG; answers the share of pixels that differ from the background.
//                    With PATH "-" nothing is written: the benchmark polls for the first paint, and encoding a
//                    PNG per poll would take the CPU the page needs to paint.
//   key-ctrl-plus | wheel-ctrl-up   real X input through XTest into the window
//   wm-close         the window manager's close request (WM_DELETE_WINDOW)
// With --inject-script, every served HTML page gets an extra inline script that has no digest.
// With --update-public-key=BASE64, updates are verified with that key instead of the build's.
// With --empty-page, every served HTML page is an empty document (what shows before the client paints).
// With --record-page, the page's requests and console errors are kept in window.__probe for the tests.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

#include "core/content_policy.h"
#include "linux/app_config.h"
#include "linux/gobject_ptr.h"
#include "linux/host_app.h"

using namespace solmarek;
using namespace solmarek::linux_host;

namespace {

// Set in main once HostApp::create succeeds and cleared after run returns. Every command handler
// dereferences it, so handlers may run only while the loop runs.
HostApp* g_app = nullptr;

// std::endl flushes, so the test reading the pipe sees each answer as soon as it is written.
void answer(const std::string& text) { std::cout << "probe " << text << std::endl; }

// Single-line JSON; invalid UTF-8 is replaced rather than throwing.
void answer_json(const Json& j) { answer(j.dump(-1, ' ', false, Json::error_handler_t::replace)); }

// Both functions need a realised window, since an unrealised GTK widget has no GdkWindow.
Display* xdisplay() { return GDK_WINDOW_XDISPLAY(gtk_widget_get_window(GTK_WIDGET(g_app->window()))); }
Window xwindow() { return GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(g_app->window()))); }

// Moves the pointer 300 pixels right and down from the window's origin and gives the window input
// focus, so the synthetic key and wheel events that follow land in it. Screen -1 means the
// pointer's current screen.
void pointer_into_window() {
  int x = 0, y = 0;
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(g_app->window())), &x, &y);
  Display* d = xdisplay();
  XTestFakeMotionEvent(d, -1, x + 300, y + 300, CurrentTime);
  XSetInputFocus(d, xwindow(), RevertToParent, CurrentTime);
  XSync(d, False);
}

void call_js(const std::string& body) {
  // The body is wrapped in an async function so that await works in it, and the returned promise
  // is what the engine resolves: "return 1+1" answers {"value":2}.
  const std::string wrapped = "return (async () => { " + body + " })();";
  webkit_web_view_call_async_javascript_function(
      g_app->view(), wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer) {
        GError* raw = nullptr;
        JSCValue* value =
            webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &raw);
        GErrorPtr error(raw);
        if (!value) {
          // On failure, including an exception thrown in the page, the answer is {"error":
          // message}.
          answer_json({{"error", error ? error->message : "unknown"}});
          return;
        }
        GObjectPtr<JSCValue> owned(value);
        // undefined is answered as null explicitly. Any other value is turned into JSON text and
        // spliced unparsed into the answer.
        GCharPtr json(jsc_value_is_undefined(value) ? g_strdup("null") : jsc_value_to_json(value, 0));
        answer(std::string("{\"value\":") + (json ? json.get() : "null") + "}");
      },
      nullptr);
}

void snapshot(const std::string& path) {
  webkit_web_view_get_snapshot(
      g_app->view(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        // The path was allocated for this callback alone; the unique_ptr frees it on every return.
        std::unique_ptr<std::string> file(static_cast<std::string*>(data));
        GError* raw = nullptr;
        cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &raw);
        GErrorPtr error(raw);
        if (!surface) {
          answer_json({{"error", error ? error->message : "unknown"}});
          return;
        }
        // Flushes pending drawing, so the pixel data read below is current.
        cairo_surface_flush(surface);
        if (*file != "-") cairo_surface_write_to_png(surface, file->c_str());
        const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        const unsigned char* px = cairo_image_surface_get_data(surface);
        // A count, not a share: the low 24 bits of each 32-bit pixel are compared with 0x313338,
        // every mismatch is counted, and the top byte is ignored.
        long differing = 0;
        for (int y = 0; y < h; ++y) {
          for (int x = 0; x < w; ++x) {
            const auto* p = reinterpret_cast<const std::uint32_t*>(px + y * stride) + x;
            if ((*p & 0xFFFFFF) != 0x313338) ++differing;
          }
        }
        // The surface is released only after its pixels have been read.
        cairo_surface_destroy(surface);
        answer_json({{"width", w}, {"height", h}, {"differing", differing}});
      },
      new std::string(path));
}

void handle(const std::string& line) {
  // The first word is the command, and the rest of the line, minus one leading space, is its
  // argument. "resize 800 600" gives cmd "resize" and rest "800 600", while "call return 1" keeps
  // "return 1" intact, inner spaces included.
  std::istringstream in(line);
  std::string cmd;
  in >> cmd;
  std::string rest;
  std::getline(in, rest);
  if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
  GtkWindow* win = g_app->window();
  if (cmd == "call") {
    call_js(rest);
  } else if (cmd == "title") {
    answer_json({{"title", gtk_window_get_title(win)}});
  } else if (cmd == "size") {
    int w = 0, h = 0;
    gtk_window_get_size(win, &w, &h);
    const GtkAllocation a = [&] {
      GtkAllocation r;
      gtk_widget_get_allocation(GTK_WIDGET(g_app->view()), &r);
      return r;
    }();
    answer_json({{"width", w}, {"height", h}, {"viewWidth", a.width}, {"viewHeight", a.height}});
  } else if (cmd == "resize") {
    int w = 0, h = 0;
    // Missing or non-numeric sizes stay 0. "ok" only means the resize was requested; GTK applies
    // the size later.
    std::istringstream(rest) >> w >> h;
    gtk_window_resize(win, w, h);
    answer("ok");
  } else if (cmd == "hints") {
    XSizeHints hints{};
    long supplied = 0;
    // When the window's hints carry no PMinSize flag, both minimums are answered as -1.
    XGetWMNormalHints(xdisplay(), xwindow(), &hints, &supplied);
    answer_json({{"minWidth", (hints.flags & PMinSize) ? hints.min_width : -1},
                 {"minHeight", (hints.flags & PMinSize) ? hints.min_height : -1}});
  } else if (cmd == "zoom") {
    answer_json({{"zoom", webkit_web_view_get_zoom_level(g_app->view())}});
  } else if (cmd == "snapshot") {
    snapshot(rest);
  } else if (cmd == "key-ctrl-plus" || cmd == "key-ctrl-minus") {
    pointer_into_window();
    Display* d = xdisplay();
    const KeyCode ctrl = XKeysymToKeycode(d, XK_Control_L);
    // Control is held while two keys are tapped in turn: first the main-row key (= for plus, - for
    // minus), then keypad plus.
    const KeyCode key = XKeysymToKeycode(d, cmd == "key-ctrl-plus" ? XK_equal : XK_minus);
    const KeyCode plus = XKeysymToKeycode(d, XK_KP_Add);
    XTestFakeKeyEvent(d, ctrl, True, CurrentTime);
    for (KeyCode k : {key, plus}) {
      XTestFakeKeyEvent(d, k, True, CurrentTime);
      XTestFakeKeyEvent(d, k, False, CurrentTime);
    }
    XTestFakeKeyEvent(d, ctrl, False, CurrentTime);
    XSync(d, False);
    answer("ok");
  } else if (cmd == "wheel-ctrl-up") {
    pointer_into_window();
    Display* d = xdisplay();
    const KeyCode ctrl = XKeysymToKeycode(d, XK_Control_L);
    XTestFakeKeyEvent(d, ctrl, True, CurrentTime);
    // Button 4 is the X wheel-up button; this sends five wheel-up press-release pairs with Control
    // held.
    for (int i = 0; i < 5; ++i) {
      XTestFakeButtonEvent(d, 4, True, CurrentTime);
      XTestFakeButtonEvent(d, 4, False, CurrentTime);
    }
    XTestFakeKeyEvent(d, ctrl, False, CurrentTime);
    XSync(d, False);
    answer("ok");
  } else if (cmd == "wm-close") {
    Display* d = xdisplay();
    // Builds the ClientMessage a window manager sends to ask a window to close: WM_PROTOCOLS as
    // the type, WM_DELETE_WINDOW in the first data slot and 32-bit format.
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = xwindow();
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    // Sent straight to the window with no event mask, so only its owner receives it; XSync pushes
    // it out before "ok" is answered.
    XSendEvent(d, xwindow(), False, NoEventMask, &ev);
    XSync(d, False);
    answer("ok");
  } else {
    answer_json({{"error", "unknown probe command: " + cmd}});
  }
}

gboolean on_stdin(GIOChannel* channel, GIOCondition condition, gpointer) {
  if (condition & G_IO_IN) {
    gchar* raw = nullptr;
    gsize length = 0;
    // Reads one whole line. G_IO_STATUS_NORMAL with a line means the line is handled and the watch
    // is kept.
    const GIOStatus status = g_io_channel_read_line(channel, &raw, &length, nullptr, nullptr);
    GCharPtr line(raw);
    if (status == G_IO_STATUS_NORMAL && line) {
      std::string text(line.get(), length);
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      if (!text.empty()) handle(text);
      return TRUE;
    }
    // AGAIN keeps the watch. End of file, an error, or a hang-up without input removes it by
    // returning FALSE.
    if (status == G_IO_STATUS_AGAIN) return TRUE;
  }
  return FALSE;  // end of input: the tests stopped talking; the window stays until closed
}

std::string with_injected_script(std::string page) {
  const std::string script = "<script>window.__injected = true; document.title = 'injected';</script>";
  // The script goes just before </head>, or at the very start of the page when there is no
  // </head>.
  const auto head = page.find("</head>");
  page.insert(head == std::string::npos ? 0 : head, script);
  return page;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  // The flags are read from a copy made before gtk_init_check, which may remove GTK's own options
  // from argc and argv.
  bool inject = false, record = false, empty = false;
  for (const auto& a : args) {
    inject = inject || a == "--inject-script";
    empty = empty || a == "--empty-page";
    record = record || a == "--record-page";
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::cerr << "failed to run Solmarek Quillon: cannot open the display" << std::endl;
    return 1;
  }
  // HostOptions gets the full argument list, program name included.
  HostOptions options{args, {}, {}};
  for (const auto& a : args) {
    const std::string flag = "--update-public-key=";
    // Each --update-public-key= replaces the update config with the build's and swaps in the given
    // key; with several, the last one wins.
    if (a.rfind(flag, 0) == 0) {
      options.update = build_update_config();
      options.update->public_key = a.substr(flag.size());
    }
  }
  if (inject || empty) {
    auto server = std::make_shared<Server>(
        client_package(), configured_policy(SOLMAREK_SERVICE_ORIGIN, std::string(kBridgeOrigin)));
    // The wrapper serves as usual and rewrites only text/html bodies; --empty-page wins over
    // --inject-script when both are given.
    options.serve = [server, empty](std::string_view path) -> Result<Response> {
      auto r = server->serve(path);
      if (r && r.value().content_type == "text/html") {
        r.value().body = empty ? "<!doctype html><title>empty</title>" : with_injected_script(r.value().body);
      }
      return r;
    };
  }
  // Engine settings for bench/host/: --accel=never|always|on-demand, --cache=viewer|document|browser,
  // --page-cache=0|1.
  for (const auto& a : args) {
    const auto value = [&](const char* flag) -> std::optional<std::string> {
      const std::string f = std::string(flag) + "=";
      if (a.rfind(f, 0) != 0) return std::nullopt;
      return a.substr(f.size());
    };
    // Any value other than never or always selects on-demand. Likewise, an unknown cache value
    // chooses the web-browser model, and the page cache is on only for exactly "1".
    if (auto v = value("--accel"))
      options.engine.acceleration = *v == "never"    ? WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER
                                    : *v == "always" ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                                     : WEBKIT_HARDWARE_ACCELERATION_POLICY_ON_DEMAND;
    if (auto v = value("--cache"))
      options.engine.cache_model = *v == "viewer"     ? WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER
                                   : *v == "document" ? WEBKIT_CACHE_MODEL_DOCUMENT_BROWSER
                                                      : WEBKIT_CACHE_MODEL_WEB_BROWSER;
    if (auto v = value("--page-cache")) options.engine.page_cache = *v == "1";
  }
  auto app = HostApp::create(std::move(options));
  if (!app) {
    std::cerr << "failed to run Solmarek Quillon: " << app.error() << std::endl;
    return 1;
  }
  g_app = app.value().get();
  if (record) {
    // Added before the first navigation commits, so it runs at document start like the bridge.
    WebKitUserScript* recorder = webkit_user_script_new(
        "window.__probe = { requests: [], errors: [] };"
        "{ const f = window.fetch; window.fetch = function (input, init) {"
        "    window.__probe.requests.push(String(input && input.url ? input.url : input)); return "
        "f.apply(this, arguments); };"
        "  const e = console.error; console.error = function (...a) {"
        "    window.__probe.errors.push(a.map(String).join(' ')); return e.apply(this, a); }; }",
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    // The content manager keeps its own reference, so this one is dropped right after.
    webkit_user_content_manager_add_script(webkit_web_view_get_user_content_manager(g_app->view()), recorder);
    webkit_user_script_unref(recorder);
  }
  g_signal_connect(g_app->view(), "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     // Answered at every finished load, not only the first.
                     if (event == WEBKIT_LOAD_FINISHED) answer_json({{"loaded", true}, {"pid", getpid()}});
                   }),
                   nullptr);
  Json argv_json = Json::array();
  // The announced args skip the program name.
  for (int i = 1; i < static_cast<int>(args.size()); ++i) argv_json.push_back(args[i]);
  answer_json({{"started", getpid()}, {"args", argv_json}});
  // Watches stdin (fd 0); the watch holds its own channel reference, so the local one is dropped.
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_stdin, nullptr);
  g_io_channel_unref(input);
  // Blocks in the main loop, where stdin commands and async callbacks run, until the host ends.
  const int status = g_app->run();
  // Cleared so that nothing uses the app after its loop has ended.
  g_app = nullptr;
  answer_json({{"exit", status}, {"pid", getpid()}});
  return status;
}
