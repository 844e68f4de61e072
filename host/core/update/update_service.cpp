/*
 * Serves the updater commands and keeps found updates and downloaded bytes in a table keyed by
 * resource id. check and download validate their arguments at once and run the network work on a
 * worker through spawn. The worker hands its result to the mailbox sender, and only the posted
 * closures touch resources_ and reply. install looks up both resources and calls install_bytes,
 * which verifies, launches and exits. stopping_ is shared with workers so the destructor can halt
 * downloads before joining them.
 */
#include "core/update/update_service.h"

namespace solmarek {
namespace {

// Only an unsigned JSON number up to UINT32_MAX is accepted; negative, fractional, text or
// 4294967296 gives nullopt.
std::optional<std::uint32_t> rid_argument(const Json& args, const char* name) {
  const auto it = args.find(name);
  if (it == args.end() || !it->is_number_unsigned()) return std::nullopt;
  const auto v = it->get<std::uint64_t>();
  if (v > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

std::string invalid_rid(std::uint32_t rid) { return "resource id " + std::to_string(rid) + " is invalid"; }

}  // namespace

// deps_ is declared before mailbox_, so deps_.ui is already moved in when the mailbox is built.
UpdateService::UpdateService(UpdateConfig config, std::vector<std::string> host_args, UpdateServiceDeps deps)
    : config_(std::make_shared<const UpdateConfig>(std::move(config))),
      host_args_(std::move(host_args)),
      deps_(std::move(deps)),
      mailbox_(deps_.ui) {}

UpdateService::~UpdateService() {
  // Set before the joins so a running download's chunk callback aborts and the join cannot wait on
  // a long transfer.
  stopping_->store(true);
  // Closed first: a worker that finishes while it is joined must not run its result, wherever the
  // backend would run it.
  mailbox_.close();
  for (auto& worker : workers_) worker.thread.join();
}

void UpdateService::spawn(std::function<void()> work) {
  // Finished workers are joined here, so the list holds only those that may still run.
  std::erase_if(workers_, [](Worker& w) {
    if (!w.done->load()) return false;
    w.thread.join();
    return true;
  });
  // The flag is set after work returns and shared with the list, so the service can tell a
  // finished thread without joining it.
  auto done = std::make_shared<std::atomic<bool>>(false);
  workers_.push_back(Worker{std::thread([work = std::move(work), done] {
                              work();
                              done->store(true);
                            }),
                            done});
}

std::uint32_t UpdateService::add(Resource r) {
  // Ids start at 1 and are never reused after close.
  const std::uint32_t rid = next_rid_++;
  resources_.emplace(rid, std::move(r));
  return rid;
}

void UpdateService::register_commands(CommandRegistry& registry) {
  registry.add("plugin:updater|check", Access::Facility,
               [this](const Json& args, const CallContext&, Reply reply) { check(args, std::move(reply)); });
  registry.add("plugin:updater|download", Access::Facility,
               [this](const Json& args, const CallContext& ctx, Reply reply) {
                 download(args, ctx.send_to_channel, std::move(reply), false);
               });
  registry.add("plugin:updater|download_and_install", Access::Facility,
               [this](const Json& args, const CallContext& ctx, Reply reply) {
                 download(args, ctx.send_to_channel, std::move(reply), true);
               });
  registry.add(
      "plugin:updater|install", Access::Facility,
      [this](const Json& args, const CallContext&, Reply reply) { install(args, std::move(reply)); });
  registry.add("plugin:resources|close", Access::Facility,
               [this](const Json& args, const CallContext&, Reply reply) { close(args, std::move(reply)); });
}

void UpdateService::check(const Json& args, Reply reply) {
  auto options = parse_check_options(args);
  if (!options) return reply(CommandOutcome::failure(options.error()));
  // The worker uses only its captured copies; `this` is touched only inside the posted closure.
  spawn([this, config = config_, http = deps_.http, post = mailbox_.sender(),
         options = std::move(options.value()), reply = std::move(reply)]() mutable {
    auto result = check_for_update(*config, options, *http);
    post([this, result = std::move(result), reply = std::move(reply)]() mutable {
      if (!result) return reply(CommandOutcome::failure(result.error()));
      if (!result.value()) return reply(CommandOutcome::success(nullptr));
      FoundUpdate update = std::move(*result.value());
      // The stored update's rid goes to the page, which passes it back to download, install or
      // close.
      const std::uint32_t rid = add(update);
      reply(CommandOutcome::success(found_update_record(update, rid)));
    });
  });
}

void UpdateService::download(const Json& args, ChannelSender deliver, Reply reply, bool then_install) {
  const auto rid = rid_argument(args, "rid");
  if (!rid)
    return reply(CommandOutcome::failure("Некорректный вызов команды: нет числового аргумента «rid»"));
  const auto it = resources_.find(*rid);
  // The rid must name a found update; a downloaded-bytes rid is refused here.
  if (it == resources_.end() || !std::holds_alternative<FoundUpdate>(it->second))
    return reply(CommandOutcome::failure(invalid_rid(*rid)));
  const auto channel = channel_argument(args, "onEvent");
  if (!channel) return reply(CommandOutcome::failure("Некорректный вызов команды: нет канала «onEvent»"));
  auto options = parse_request_options(args);
  if (!options) return reply(CommandOutcome::failure(options.error()));

  // The update is copied into the worker, so closing its rid mid-download does not affect the
  // transfer.
  spawn([this, config = config_, http = deps_.http, post = mailbox_.sender(), stopping = stopping_,
         deliver = std::move(deliver), update = std::get<FoundUpdate>(it->second),
         options = std::move(options.value()), channel = *channel, then_install,
         reply = std::move(reply)]() mutable {
    auto bytes = download_update(
        update, options, config->current_version, *http,
        [&post, &deliver, channel](const Json& event) {
          // Each event is posted through the same sender as the final result, so the channel sees
          // events before the answer.
          post([deliver, channel, event] { deliver(channel, event); });
        },
        stopping.get());
    post([this, update = std::move(update), bytes = std::move(bytes), then_install,
          reply = std::move(reply)]() mutable {
      if (!bytes) return reply(CommandOutcome::failure(bytes.error()));
      // With install, the bytes go straight to verification and are never stored as a resource.
      if (then_install) return install_bytes(update, bytes.value(), std::move(reply));
      reply(CommandOutcome::success(add(Downloaded{std::move(bytes.value())})));
    });
  });
}

void UpdateService::install(const Json& args, Reply reply) {
  const auto update_rid = rid_argument(args, "updateRid"), bytes_rid = rid_argument(args, "bytesRid");
  if (!update_rid || !bytes_rid)
    return reply(CommandOutcome::failure("Некорректный вызов команды: нужны «updateRid» и «bytesRid»"));
  const auto u = resources_.find(*update_rid), b = resources_.find(*bytes_rid);
  if (u == resources_.end() || !std::holds_alternative<FoundUpdate>(u->second))
    return reply(CommandOutcome::failure(invalid_rid(*update_rid)));
  if (b == resources_.end() || !std::holds_alternative<Downloaded>(b->second))
    return reply(CommandOutcome::failure(invalid_rid(*bytes_rid)));
  // Copies are taken so the values do not depend on the table entries after this point.
  const FoundUpdate update = std::get<FoundUpdate>(u->second);
  const std::vector<std::uint8_t> bytes = std::get<Downloaded>(b->second).bytes;
  install_bytes(update, bytes, std::move(reply));
}

void UpdateService::install_bytes(const FoundUpdate& update, std::span<const std::uint8_t> bytes,
                                  Reply reply) {
  auto installer = verify_download(*config_, update, bytes);
  if (!installer) return reply(CommandOutcome::failure(installer.error()));
  // The host's own arguments follow the installer's switches, without the program name.
  const std::vector<std::string> own(host_args_.size() > 1 ? host_args_.begin() + 1 : host_args_.end(),
                                     host_args_.end());
  // A folder, write or start failure reaches the offer window and the program keeps running; only a
  // started installer ends it, and then the page gets no answer.
  if (auto started = deps_.launcher.launch(installer.value(), config_->mode, own); !started)
    return reply(CommandOutcome::failure(started.error()));
  // Reached only after a successful launch, so the reply is never called on this path.
  deps_.exit(0);
}

void UpdateService::close(const Json& args, Reply reply) {
  const auto rid = rid_argument(args, "rid");
  if (!rid)
    return reply(CommandOutcome::failure("Некорректный вызов команды: нет числового аргумента «rid»"));
  // erase returns the count removed, so an unknown or already closed rid fails.
  if (resources_.erase(*rid) == 0) return reply(CommandOutcome::failure(invalid_rid(*rid)));
  reply(CommandOutcome::success(nullptr));
}

}  // namespace solmarek
