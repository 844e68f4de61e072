// What the window's view needs from the application core: its origin and entry page, the bridge script for
// WebView2, the core's answers for requests, navigation and bridge messages, and the web permissions the
// private origin gets.
#pragma once

#include "core/app/application.h"
#include "windows/webview_glue.h"

namespace solmarek::windows_host {

// The release preset's build turns the engine's developer features off; a development build keeps them.
ViewConfig make_view_config(Application& app);

// Microphone, camera, notifications and clipboard reading for the private origin (calls, voice messages,
// alerts, pasting); everything else, and every other origin, is denied.
COREWEBVIEW2_PERMISSION_STATE permission_for(COREWEBVIEW2_PERMISSION_KIND kind, std::string_view origin,
                                             const Origins& origins);

}  // namespace solmarek::windows_host
