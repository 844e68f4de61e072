// Test tool: waits for a top-level window with the given title (in any process of the same Wine prefix),
// prints the texts of its child controls one per line (UTF-8), then presses its OK button.
// usage: dialog_closer.exe TITLE SECONDS; exit status 0 when the window was found and dismissed.
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Search {
  std::wstring title;
  HWND found = nullptr;
};

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

std::wstring window_text(HWND hwnd) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

BOOL CALLBACK find_top_level(HWND hwnd, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  if (IsWindowVisible(hwnd) && window_text(hwnd) == search->title) {
    search->found = hwnd;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK print_child(HWND hwnd, LPARAM) {
  const std::wstring text = window_text(hwnd);
  if (!text.empty()) std::printf("%s\n", utf8(text).c_str());
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 64;
  Search search{argv[1]};
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(_wtoi(argv[2])) * 1000;
  // The host shows the dialog once its start-up has decided the runtime is missing; poll for that state.
  while (!search.found && GetTickCount64() < deadline) {
    EnumWindows(find_top_level, reinterpret_cast<LPARAM>(&search));
    if (!search.found) Sleep(100);
  }
  if (!search.found) {
    std::fprintf(stderr, "no window titled as asked appeared\n");
    return 2;
  }
  EnumChildWindows(search.found, print_child, 0);
  std::fflush(stdout);
  // A task dialog takes TDM_CLICK_BUTTON; a plain dialog takes the OK command.
  SendMessageW(search.found, TDM_CLICK_BUTTON, IDOK, 0);
  if (IsWindow(search.found)) PostMessageW(search.found, WM_COMMAND, IDOK, 0);
  return 0;
}
