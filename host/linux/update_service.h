// The update facility on Linux: its commands on the bridge, network work on worker threads, results and
// download events back on the main thread, and the installer started from a new temporary folder.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "core/command_registry.h"
#include "core/update/updater.h"

namespace solmarek::linux_host {

struct UpdateHooks {
  std::function<void(std::uint64_t channel, const Json& message)> send_to_channel;
  std::function<void(int status)> quit;  // ends the host
};

class UpdateService {
 public:
  UpdateService(UpdateConfig config, std::vector<std::string> host_args, UpdateHooks hooks);
  void register_commands(CommandRegistry& registry);

  // The update settings compiled into this build.
  static UpdateConfig build_config(const std::string& version);

 private:
  struct Downloaded {
    std::vector<std::uint8_t> bytes;
  };
  using Resource = std::variant<FoundUpdate, Downloaded>;

  void check(const Json& args, Reply reply);
  void download(const Json& args, Reply reply, bool install);
  void install(const Json& args, Reply reply);
  void close(const Json& args, Reply reply);
  // Verifies, writes and starts the installer, then ends the host; answers only on failure.
  void install_bytes(const FoundUpdate& update, std::span<const std::uint8_t> bytes, Reply reply);

  std::uint32_t add(Resource r);

  std::shared_ptr<const UpdateConfig> config_;
  std::vector<std::string> host_args_;
  UpdateHooks hooks_;
  std::map<std::uint32_t, Resource> resources_;
  std::uint32_t next_rid_ = 1;
};

// Runs `work` on the main thread (the GLib default context), in the order of calls.
void run_on_main_thread(std::function<void()> work);

}  // namespace solmarek::linux_host
