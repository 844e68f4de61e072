/*
 * Writes a verified installer into a new temporary folder and starts it through the shell:
 * executables run directly, packages through msiexec from the system folder. launch rejects the
 * Linux kind, creates the folder, writes and flushes the file, then launches; if writing or
 * launching fails, the file and folder are removed.
 */
#include "windows/installer_launch.h"

#include <windows.h>

#include <shellapi.h>

#include "core/random.h"
#include "windows/windows_error.h"

namespace solmarek::windows_host {

namespace {

struct Handle {
  HANDLE h = INVALID_HANDLE_VALUE;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  bool close() {
    const BOOL ok = CloseHandle(h);
    h = INVALID_HANDLE_VALUE;
    return ok != 0;
  }
};

Result<std::wstring> make_temp_folder() {
  wchar_t base[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, base);
  // GetTempPathW returns the needed size when the buffer is too small, so a result above MAX_PATH
  // is a failure; the path it returns ends with a separator.
  if (n == 0 || n > MAX_PATH) return Error{"failed to create temporary directory"};
  // Up to 16 random names are tried; a name collision retries, any other error stops at once.
  for (int attempt = 0; attempt < 16; ++attempt) {
    wchar_t name[32];
    swprintf(name, 32, L"solmarek-quillon-update-%08x", static_cast<unsigned>(system_random_u64()));
    std::wstring folder = std::wstring(base, n) + name;
    if (CreateDirectoryW(folder.c_str(), nullptr)) return folder;
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  return Error{"failed to create temporary directory"};
}

// Every byte written, flushed to the disk and the file closed without error, or an error.
Result<Unit> write_file(const std::wstring& path, std::span<const std::uint8_t> bytes) {
  // CREATE_NEW fails if the file already exists, and share mode 0 keeps others from opening it
  // while it is written.
  Handle file{
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr)};
  const auto failed = [] {
    return Error{"failed to write the installer: " + windows_error_details(GetLastError())};
  };
  if (file.h == INVALID_HANDLE_VALUE) return failed();
  std::size_t done = 0;
  while (done < bytes.size()) {
    // Writes in pieces of at most 1 MiB; a 2.5 MiB installer goes out as 1, 1 and 0.5 MiB.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    DWORD written = 0;
    // A write of zero bytes counts as a failure, so the loop cannot spin without progress.
    if (!WriteFile(file.h, bytes.data() + done, chunk, &written, nullptr) || written == 0) return failed();
    done += written;
  }
  if (!FlushFileBuffers(file.h)) return failed();
  if (!file.close()) return failed();
  return Unit{};
}

}  // namespace

std::string msiexec_program() {
  wchar_t buffer[MAX_PATH];
  const UINT n = GetSystemDirectoryW(buffer, MAX_PATH);
  // An empty string goes to msiexec_path when the system folder cannot be read or does not fit.
  return msiexec_path(n == 0 || n >= MAX_PATH ? std::string() : wide_to_utf8(std::wstring(buffer, n)));
}

bool launch_installer(InstallerKind kind, InstallMode mode, const std::string& installer_path,
                      const std::vector<std::string>& host_args) {
  const std::string program = kind == InstallerKind::WindowsPackage ? msiexec_program() : installer_path;
  const std::wstring file = utf8_to_wide(program);
  const std::wstring parameters = utf8_to_wide(windows_parameters(kind, mode, installer_path, host_args));
  const HINSTANCE result =
      ShellExecuteW(nullptr, L"open", file.c_str(), parameters.c_str(), nullptr, SW_SHOW);
  return reinterpret_cast<INT_PTR>(result) > 32;
}

Result<Unit> WindowsInstallerLauncher::launch(const Installer& installer, InstallMode mode,
                                              const std::vector<std::string>& host_args) {
  if (installer.kind == InstallerKind::LinuxExecutable) return Error{"invalid updater binary format"};
  auto folder = make_temp_folder();
  if (!folder) return Error{folder.error()};
  const std::wstring path = folder.value() + L"\\" + utf8_to_wide(installer.file_name);
  // Nothing is left behind when the installer does not start.
  const auto fail = [&](std::string message) -> Result<Unit> {
    DeleteFileW(path.c_str());
    RemoveDirectoryW(folder.value().c_str());
    return Error{std::move(message)};
  };
  if (auto written = write_file(path, installer.bytes); !written) return fail(written.error());
  if (!launch_installer(installer.kind, mode, wide_to_utf8(path), host_args))
    return fail("the installer could not be started: " + windows_error_details(GetLastError()));
  return Unit{};
}

}  // namespace solmarek::windows_host
