// The Windows desktop host: the application core in a Win32 window with a WebView2 view.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "core/result.h"

namespace solmarek::windows_host {

// Runs the host until its window closes and returns the process's exit status. A missing WebView2 runtime
// shows its dialog and gives a failure status; any other start-up failure is an error.
Result<int> run_windows_host(HINSTANCE instance, std::vector<std::string> args);

}  // namespace solmarek::windows_host
