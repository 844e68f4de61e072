#include "windows/installer_launch.h"

#include <windows.h>

#include <shellapi.h>

#include "windows/windows_error.h"

namespace solmarek::windows_host {

namespace {

std::string system_root() {
  wchar_t buffer[MAX_PATH];
  const DWORD n = GetEnvironmentVariableW(L"SYSTEMROOT", buffer, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {};
  return wide_to_utf8(std::wstring(buffer, n));
}

}  // namespace

bool launch_installer(InstallerKind kind, InstallMode mode, const std::string& installer_path,
                      const std::vector<std::string>& host_args) {
  const std::string program =
      kind == InstallerKind::WindowsPackage ? msiexec_path(system_root()) : installer_path;
  const std::wstring file = utf8_to_wide(program);
  const std::wstring parameters = utf8_to_wide(windows_parameters(kind, mode, installer_path, host_args));
  const HINSTANCE result =
      ShellExecuteW(nullptr, L"open", file.c_str(), parameters.c_str(), nullptr, SW_SHOW);
  return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace solmarek::windows_host
