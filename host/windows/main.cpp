// Entry point of the Windows desktop host (a windowed program: no console).
#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include <iostream>
#include <string>
#include <vector>

#include "windows/windows_app.h"
#include "windows/windows_error.h"

namespace {

// The arguments as given, argv[0] included: passed on unchanged on restart and to an update installer.
std::vector<std::string> command_line_arguments() {
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!argv) return args;
  for (int i = 0; i < count; ++i) args.push_back(solmarek::windows_host::wide_to_utf8(argv[i]));
  LocalFree(argv);
  return args;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  try {
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
      std::cerr << "failed to run Solmarek Quillon: cannot start COM" << std::endl;
      return 1;
    }
    auto status = solmarek::windows_host::run_windows_host(instance, command_line_arguments());
    CoUninitialize();
    if (!status) {
      std::cerr << "failed to run Solmarek Quillon: " << status.error() << std::endl;
      return 1;
    }
    return status.value();
  } catch (const std::exception& e) {
    std::cerr << "failed to run Solmarek Quillon: " << e.what() << std::endl;
    return 1;
  }
}
