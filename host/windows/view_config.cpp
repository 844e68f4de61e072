/*
 * Builds the ViewConfig that connects the window's WebView2 view to the application core, and
 * decides which web permissions a page gets. Every callback captures the Application by reference,
 * so the Application must outlive the config and any glue that holds it.
 */
#include "windows/view_config.h"

#include "core/bridge_script.h"

namespace solmarek::windows_host {
namespace {

#ifdef SOLMAREK_RELEASE_BUILD
constexpr bool kReleaseBuild = true;
#else
constexpr bool kReleaseBuild = false;
#endif

}  // namespace

// Unless is_private_origin accepts the origin, every kind is denied; only for the private origin
// does the kind decide.
COREWEBVIEW2_PERMISSION_STATE permission_for(COREWEBVIEW2_PERMISSION_KIND kind, std::string_view origin,
                                             const Origins& origins) {
  if (!is_private_origin(origins, origin)) return COREWEBVIEW2_PERMISSION_STATE_DENY;
  switch (kind) {
    case COREWEBVIEW2_PERMISSION_KIND_MICROPHONE:
    case COREWEBVIEW2_PERMISSION_KIND_CAMERA:
    case COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS:
    case COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ:
      return COREWEBVIEW2_PERMISSION_STATE_ALLOW;
    default:
      return COREWEBVIEW2_PERMISSION_STATE_DENY;
  }
}

ViewConfig make_view_config(Application& app) {
  ViewConfig config;
  config.private_origin = app.origins().private_origin;
  config.start_url = app.start_url();
  config.bridge_script = page_bridge_script(BridgeTransport::WebView2);
  config.serve = [&app](std::string_view path) { return app.serve(path); };
  config.may_navigate = [&app](std::string_view uri) { return app.navigation(uri) == Navigation::Allow; };
  // The glue has already checked the sender's origin; the core checks it again before any command runs.
  config.on_message = [&app](std::string text, ViewConfig::PageAction reply,
                             ViewConfig::PageAction run_script) {
    // The sender is passed as the private origin. Channel messages from the core become script
    // text through channel_message_script and run in the page, while ordinary replies go back
    // through reply.
    app.on_bridge_message(app.origins().private_origin, text, std::move(reply),
                          [run_script = std::move(run_script)](std::uint64_t channel, const Json& message) {
                            run_script(channel_message_script(channel, message));
                          });
  };
  config.permission = [&app](COREWEBVIEW2_PERMISSION_KIND kind, std::string_view origin) {
    return permission_for(kind, origin, app.origins());
  };
  config.developer_features = !kReleaseBuild;
  return config;
}

}  // namespace solmarek::windows_host
