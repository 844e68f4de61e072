// The update installer's start under Wine: a recorder built by the same toolchain stands in for the
// installer and writes down the command line it received.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/random.h"
#include "windows/installer_launch.h"
#include "windows/windows_error.h"

using namespace solmarek;
using namespace solmarek::windows_host;
namespace fs = std::filesystem;

namespace {

fs::path own_folder() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return fs::path(std::wstring(path, n)).parent_path();
}

fs::path temp_folder() {
  wchar_t path[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, path);
  return fs::path(std::wstring(path, n));
}

// The shell starts the installer on its own; the record is there once the recorder has run and its file
// can be read whole (Wine may still hold the renamed file for a moment). Polled with a generous limit for a
// busy machine; every test's recorder writes at least one line.
std::optional<std::vector<std::string>> wait_for_record(const fs::path& record) {
  for (int i = 0; i < 1200; ++i) {
    if (fs::exists(record)) {
      std::ifstream in(record, std::ios::binary);
      std::vector<std::string> lines;
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      if (!lines.empty()) return lines;
    }
    Sleep(100);
  }
  return std::nullopt;
}

std::vector<std::uint8_t> read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<fs::path> update_folders() {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(temp_folder()))
    if (entry.path().filename().wstring().rfind(L"solmarek-quillon-update-", 0) == 0)
      out.push_back(entry.path());
  return out;
}

class InstallerStart : public ::testing::Test {
 protected:
  fs::path work = temp_folder() / ("solmarek launch " + std::to_string(system_random_u64()));
  fs::path record = work / "record.txt";
  const std::vector<std::string> host_args = {
      "--profile", "C:\\Users\\Ann Lee\\data", "say \"hi\"", "trailing\\", "dir with space\\", "/flag", "",
      "ünïcødé"};

  void SetUp() override {
    fs::create_directories(work);
    SetEnvironmentVariableW(L"SOLMAREK_RECORD_TO", record.wstring().c_str());
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(work, ignored);
  }
};

TEST_F(InstallerStart, TheInstallerReceivesExactlyTheUpdateArgumentsThroughTheShell) {
  const fs::path installer = work / "Solmarek Setup.exe";
  fs::copy_file(own_folder() / "arg_recorder.exe", installer);
  const std::string path = wide_to_utf8(installer.wstring());
  ASSERT_TRUE(launch_installer(InstallerKind::WindowsExecutable, InstallMode::Passive, path, host_args));
  const auto got = wait_for_record(record);
  ASSERT_TRUE(got) << "the installer did not run";
  const std::vector<std::string> expected = {
      "/P",         "/R",         "/UPDATE",          "/ARGS", "--profile", "C:\\Users\\Ann Lee\\data",
      "say \"hi\"", "trailing\\", "dir with space\\", "/flag", "",          "ünïcødé"};
  EXPECT_EQ(*got, expected);
  EXPECT_EQ(*got,
            installer_arguments(InstallerKind::WindowsExecutable, InstallMode::Passive, path, host_args));
}

TEST_F(InstallerStart, TheLauncherWritesTheInstallerIntoANewFolderAndStartsIt) {
  const auto before = update_folders();
  Installer installer{InstallerKind::WindowsExecutable, read_bytes(own_folder() / "arg_recorder.exe"),
                      "setup.exe"};
  WindowsInstallerLauncher launcher;
  auto started = launcher.launch(installer, InstallMode::Passive, {"--x"});
  ASSERT_TRUE(started.ok()) << started.error();
  const auto got = wait_for_record(record);
  ASSERT_TRUE(got) << "the installer did not run";
  EXPECT_EQ(*got, (std::vector<std::string>{"/P", "/R", "/UPDATE", "/ARGS", "--x"}));
  const auto after = update_folders();
  ASSERT_EQ(after.size(), before.size() + 1);
  for (const auto& folder : after) {
    if (std::find(before.begin(), before.end(), folder) != before.end()) continue;
    EXPECT_EQ(read_bytes(folder / "setup.exe"), installer.bytes);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
}

TEST_F(InstallerStart, AnInstallerThatCannotStartLeavesNoFolderBehind) {
  const auto before = update_folders();
  // "MZ" and nothing a loader can run.
  Installer broken{InstallerKind::WindowsExecutable, {'M', 'Z', 0, 0, 1, 2, 3}, "setup.exe"};
  WindowsInstallerLauncher launcher;
  auto started = launcher.launch(broken, InstallMode::Passive, {});
  EXPECT_FALSE(started.ok());
  EXPECT_EQ(update_folders().size(), before.size());
}

}  // namespace
