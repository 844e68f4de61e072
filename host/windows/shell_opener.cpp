/*
 * Converts the UTF-8 address to UTF-16 and hands it to the shell's "open" verb, which reports
 * success as a value above 32.
 */
#include "windows/shell_opener.h"

#include <windows.h>

#include <shellapi.h>

#include <string>

#include "windows/windows_error.h"

namespace solmarek::windows_host {

bool ShellOpener::open(std::string_view url) {
  const std::wstring target = utf8_to_wide(std::string(url));
  const HINSTANCE result = ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace solmarek::windows_host
