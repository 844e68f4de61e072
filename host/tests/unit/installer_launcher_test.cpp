// The Linux installer launch: the file is complete on disk before it starts, and a failed write or start
// leaves no temporary folder behind.
#include "linux/installer_launcher.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <thread>

using namespace solmarek;
using solmarek::linux_host::LinuxInstallerLauncher;

namespace {

std::vector<std::string> update_folders() {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(g_get_tmp_dir())) {
    if (e.path().filename().string().rfind("solmarek-quillon-update-", 0) == 0) out.push_back(e.path());
  }
  return out;
}

Installer script(const std::string& text, std::size_t pad = 0) {
  std::string body = text + std::string(pad, '#');
  return Installer{InstallerKind::LinuxExecutable, std::vector<std::uint8_t>(body.begin(), body.end()),
                   "setup"};
}

}  // namespace

TEST(InstallerLauncher, StartsTheWrittenInstallerWithItsArguments) {
  const auto record =
      std::filesystem::temp_directory_path() / ("solmarek-launch-" + std::to_string(getpid()));
  std::filesystem::remove(record);
  const auto installer =
      script("#!/bin/sh\nprintf '%s|' \"$@\" > " + record.string() + ".tmp && wc -c < \"$0\" >> " +
                 record.string() + ".tmp && mv " + record.string() + ".tmp " + record.string() + "\n",
             300000);
  LinuxInstallerLauncher launcher;
  auto r = launcher.launch(installer, InstallMode::Passive, {"--a", "two words"});
  ASSERT_TRUE(r.ok()) << r.error();
  // Waits for the started installer to report (its own state, not a duration); gives up after 30 s.
  for (int i = 0; i < 300 && !std::filesystem::exists(record); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::ifstream in(record);
  std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(record);
  EXPECT_EQ(line, "/P|/R|/UPDATE|/ARGS|--a|two words|" + std::to_string(installer.bytes.size()) + "\n");
}

TEST(InstallerLauncher, AWriteThatFailsAtTheEndIsReportedAndNothingIsLeft) {
  const auto before = update_folders();
  // The file system refuses bytes past 1000; the installer is small enough to sit in a stream's buffer
  // until it is closed, where a failure would otherwise go unseen.
  signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit limited = saved;
  limited.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  LinuxInstallerLauncher launcher;
  auto r = launcher.launch(script("#!/bin/sh\nexit 0\n", 1500), InstallMode::Passive, {});
  setrlimit(RLIMIT_FSIZE, &saved);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("failed to write the installer", 0), 0u) << r.error();
  EXPECT_EQ(update_folders(), before);
}

TEST(InstallerLauncher, AnInstallerThatDoesNotStartLeavesNoFolder) {
  const auto before = update_folders();
  Installer broken{InstallerKind::LinuxExecutable, {0x7F, 'E', 'L', 'F', 0, 0, 0, 0}, "setup"};
  LinuxInstallerLauncher launcher;
  auto r = launcher.launch(broken, InstallMode::Passive, {});
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(update_folders(), before);
}
