/*
 * Converts text between UTF-8 and UTF-16 for Win32 calls, and turns a Windows error code into
 * text. FormatMessageW looks the code up, the trailing line break is trimmed, and error_details
 * combines the text with the code.
 */
#include "windows/windows_error.h"

#include <windows.h>

#include "core/key_protection.h"

namespace solmarek::windows_host {

std::wstring utf8_to_wide(const std::string& text) {
  // An empty input returns early, because a zero length would make the conversion call fail and
  // return 0.
  if (text.empty()) return {};
  // The first call, with no output buffer, only measures the needed length; the second call fills
  // a string of exactly that size.
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string wide_to_utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

std::string windows_error_details(std::uint32_t code, void* module) {
  wchar_t* buffer = nullptr;
  const DWORD from =
      module ? FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM : FORMAT_MESSAGE_FROM_SYSTEM;
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text and store its address
  // through the cast pointer, which LocalFree later releases. IGNORE_INSERTS keeps %1-style
  // placeholders literal.
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | from | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      module, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring message;
  if (length > 0 && buffer) message.assign(buffer, length);
  if (buffer) LocalFree(buffer);
  // System texts end with a line break.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
    message.pop_back();
  return error_details(wide_to_utf8(message), code);
}

}  // namespace solmarek::windows_host
