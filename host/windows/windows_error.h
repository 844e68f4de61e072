// The {details} text of a Windows error: the system's message for the code and the code in hex.
#pragma once

#include <cstdint>
#include <string>

namespace solmarek::windows_host {

// "<system message> (0x0000000D)", or "0x0000000D" when the system has no text for the code. Codes of a
// component with its own message table (WinHTTP) are looked up in `module` first.
std::string windows_error_details(std::uint32_t code, void* module = nullptr);

std::wstring utf8_to_wide(const std::string& text);
std::string wide_to_utf8(const std::wstring& text);

}  // namespace solmarek::windows_host
