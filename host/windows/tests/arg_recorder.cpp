// Test tool standing in for an update installer: records the arguments it was started with, one per line
// (UTF-8), in the file named by SOLMAREK_RECORD_TO. The file appears whole (written, then renamed).
#include <windows.h>

#include <shellapi.h>

#include <string>

namespace {

std::string utf8(const wchar_t* text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace

int wmain() {
  wchar_t target[MAX_PATH];
  const DWORD n = GetEnvironmentVariableW(L"SOLMAREK_RECORD_TO", target, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 2;
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!argv) return 3;
  std::string text;
  for (int i = 1; i < count; ++i) text += utf8(argv[i]) + "\n";
  LocalFree(argv);
  const std::wstring partial = std::wstring(target) + L".partial";
  HANDLE file =
      CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 4;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
  if (!ok || !MoveFileExW(partial.c_str(), target, MOVEFILE_REPLACE_EXISTING)) return 5;
  return 0;
}
