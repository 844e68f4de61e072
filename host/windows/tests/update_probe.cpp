// Test tool: the update facility exactly as the host wires it on Windows (WinHTTP, the installer launcher,
// the update service behind the command bridge), driven like the page drives it: check, then
// download_and_install with a progress channel. Prints one JSON line per event and the exit it asked for.
// usage: update_probe.exe ENDPOINT PUBLIC_KEY_BASE64 [HOST_ARGS...]
// SOLMAREK_PROBE_TEMP, when set, becomes the temporary folder the installer is written under.
#include <windows.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>

#include "core/command_registry.h"
#include "core/host_commands.h"
#include "core/update/update_service.h"
#include "core/update/updater.h"
#include "windows/installer_launch.h"
#include "windows/windows_error.h"
#include "windows/winhttp_client.h"

using namespace solmarek;
using namespace solmarek::windows_host;

namespace {

// The probe's main thread plays the UI thread: posted work runs there in order.
class QueueUi final : public UiThread {
 public:
  void post(std::function<void()> work) override {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(work));
    }
    ready_.notify_one();
  }
  // Runs posted work until `done` holds; the update service posts every result, so waiting here is
  // waiting for the next step of the update.
  void run_until(const std::function<bool()>& done) {
    while (!done()) {
      std::function<void()> work;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !queue_.empty(); });
        work = std::move(queue_.front());
        queue_.pop_front();
      }
      work();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
};

void print(const Json& line) {
  std::printf("%s\n", line.dump(-1, ' ', true, Json::error_handler_t::replace).c_str());
  std::fflush(stdout);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 64;
  wchar_t temp[MAX_PATH];
  const DWORD n = GetEnvironmentVariableW(L"SOLMAREK_PROBE_TEMP", temp, MAX_PATH);
  if (n > 0 && n < MAX_PATH) {
    SetEnvironmentVariableW(L"TMP", temp);
    SetEnvironmentVariableW(L"TEMP", temp);
  }
  const UpdateConfig config =
      compiled_update_config(wide_to_utf8(argv[1]), wide_to_utf8(argv[2]), "1.8.0", TargetSystem::Windows);
  std::vector<std::string> host_args = {"solmarek-quillon.exe"};
  for (int i = 3; i < argc; ++i) host_args.push_back(wide_to_utf8(argv[i]));

  auto ui = std::make_shared<QueueUi>();
  auto http = std::make_shared<WinHttpClient>();
  WindowsInstallerLauncher launcher;
  std::optional<int> exit_status;
  bool finished = false;
  UpdateService service(config, host_args,
                        UpdateServiceDeps{ui, http, launcher, [&](int status) { exit_status = status; }});
  CommandRegistry registry;
  service.register_commands(registry);
  grant_main_window_permissions(registry);
  CallContext ctx{[](std::uint64_t, const Json& m) { print({{"channel", m}}); }};

  registry.dispatch(
      Json{{"cmd", "plugin:updater|check"}, {"args", {{"timeout", 15000}}}}, ctx,
      [&](CommandOutcome outcome) {
        print({{"check", outcome.value}, {"ok", outcome.ok}});
        if (!outcome.ok || outcome.value.is_null()) {
          finished = true;
          return;
        }
        const Json args = {{"rid", outcome.value["rid"]}, {"onEvent", {{"__quillonChannel", 1u}}}};
        registry.dispatch(Json{{"cmd", "plugin:updater|download_and_install"}, {"args", args}}, ctx,
                          [&](CommandOutcome installed) {
                            print({{"install", installed.value}, {"ok", installed.ok}});
                            finished = true;
                          });
      });
  ui->run_until([&] { return finished || exit_status.has_value(); });
  if (exit_status) print({{"exit", *exit_status}});
  return 0;
}
