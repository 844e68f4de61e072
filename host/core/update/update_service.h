// The update facility on the bridge: its commands, the resource table of found updates and downloads,
// network work on worker threads, and results and download events delivered on the UI thread in order.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "core/app/platform.h"
#include "core/app/ui_mailbox.h"
#include "core/command_registry.h"
#include "core/update/updater.h"

namespace solmarek {

struct UpdateServiceDeps {
  std::shared_ptr<UiThread> ui;
  std::shared_ptr<HttpClient> http;  // used from worker threads, one request per call
  InstallerLauncher& launcher;
  std::function<void(int status)> exit;
};

class UpdateService {
 public:
  UpdateService(UpdateConfig config, std::vector<std::string> host_args, UpdateServiceDeps deps);
  // On the UI thread: a download in flight stops at its next chunk, and every worker is joined; what they
  // still send is dropped.
  ~UpdateService();
  UpdateService(const UpdateService&) = delete;
  UpdateService& operator=(const UpdateService&) = delete;
  void register_commands(CommandRegistry& registry);
  std::size_t open_resources() const { return resources_.size(); }

 private:
  struct Downloaded {
    std::vector<std::uint8_t> bytes;
  };
  using Resource = std::variant<FoundUpdate, Downloaded>;

  void check(const Json& args, Reply reply);
  // Download events go to the channel through `deliver`, the sender of the call that asked.
  void download(const Json& args, ChannelSender deliver, Reply reply, bool install);
  void install(const Json& args, Reply reply);
  void close(const Json& args, Reply reply);
  // Verifies and starts the installer, then ends the host; answers only when verification fails.
  void install_bytes(const FoundUpdate& update, std::span<const std::uint8_t> bytes, Reply reply);
  std::uint32_t add(Resource r);
  // Runs `work` on a worker thread that is joined at the latest when the service ends.
  void spawn(std::function<void()> work);

  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  std::shared_ptr<const UpdateConfig> config_;
  std::vector<std::string> host_args_;
  UpdateServiceDeps deps_;
  std::map<std::uint32_t, Resource> resources_;
  std::uint32_t next_rid_ = 1;
  std::shared_ptr<std::atomic<bool>> stopping_ = std::make_shared<std::atomic<bool>>(false);
  std::vector<Worker> workers_;
  UiMailbox mailbox_;  // last: dropped first, so no queued result reaches a half-destroyed service
};

}  // namespace solmarek
