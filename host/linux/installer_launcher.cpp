#include "linux/installer_launcher.h"

#include <fcntl.h>
#include <glib.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "linux/gobject_ptr.h"

namespace solmarek::linux_host {
namespace {

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  // Close reports deferred write errors (network file systems report them only here).
  bool close() {
    const int rc = ::close(fd);
    fd = -1;
    return rc == 0;
  }
};

std::string system_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Every byte written, flushed to the disk and the file closed without error, or an error.
Result<Unit> write_file(const std::string& path, std::span<const std::uint8_t> bytes) {
  Fd file{::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700)};
  if (file.fd < 0) return Error{system_text("failed to write the installer")};
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(file.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Error{system_text("failed to write the installer")};
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(file.fd) != 0) return Error{system_text("failed to write the installer")};
  if (!file.close()) return Error{system_text("failed to write the installer")};
  return Unit{};
}

}  // namespace

Result<Unit> LinuxInstallerLauncher::launch(const Installer& installer, InstallMode mode,
                                            const std::vector<std::string>& host_args) {
  if (installer.kind != InstallerKind::LinuxExecutable) return Error{"invalid updater binary format"};
  GError* raw = nullptr;
  GCharPtr dir(g_dir_make_tmp("solmarek-quillon-update-XXXXXX", &raw));
  GErrorPtr error(raw);
  if (!dir) return Error{"failed to create temporary directory"};
  const std::string folder = dir.get();
  // Nothing is left behind when the installer does not start.
  auto fail = [&folder](std::string message) -> Result<Unit> {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return Error{std::move(message)};
  };
  GCharPtr path(g_build_filename(folder.c_str(), installer.file_name.c_str(), nullptr));
  if (auto written = write_file(path.get(), installer.bytes); !written) return fail(written.error());

  std::vector<std::string> argv = {path.get()};
  for (auto& a : installer_arguments(installer.kind, mode, path.get(), host_args))
    argv.push_back(std::move(a));
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  // posix_spawn reports a file the system cannot run (no fallback to a shell), starts the installer in its
  // folder and hands it none of the host's descriptors beyond the standard streams.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, path.get(), &actions, nullptr, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return fail(std::string("the installer could not be started: ") + std::strerror(rc));
  return Unit{};
}

}  // namespace solmarek::linux_host
