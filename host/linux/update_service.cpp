/*
 * Serves the updater's bridge commands on Linux. Check and download run on detached worker
 * threads, each with its own HTTP client, and hand their results back through run_on_main_thread,
 * so the resource table and every reply are touched only on the GLib main thread. Found updates
 * and downloaded bytes share one table under numeric resource ids, which the page passes back to
 * download, install and close. Installing verifies the bytes, writes the installer into a fresh
 * temporary folder, starts it and ends the host.
 */
#include "linux/update_service.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <fstream>
#include <iostream>
#include <thread>

#include "linux/curl_http.h"
#include "linux/gobject_ptr.h"

#ifndef SOLMAREK_UPDATE_ENDPOINT
#error "SOLMAREK_UPDATE_ENDPOINT must be set by the build"
#endif
#ifndef SOLMAREK_UPDATE_PUBKEY
#error "SOLMAREK_UPDATE_PUBKEY must be set by the build"
#endif

namespace solmarek::linux_host {

void run_on_main_thread(std::function<void()> work) {
  // The callback runs after this function returns, so the work is moved to the heap. The destroy
  // notify deletes it once GLib is done with the source, whether or not the callback ran.
  auto* heap = new std::function<void()>(std::move(work));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      +[](gpointer data) -> gboolean {
        // An exception must not unwind through GLib's C frames, so it is logged and swallowed
        // here.
        try {
          (*static_cast<std::function<void()>*>(data))();
        } catch (const std::exception& e) {
          std::cerr << "update facility: " << e.what() << std::endl;
        }
        // One-shot: the source is removed after a single run.
        return G_SOURCE_REMOVE;
      },
      heap, +[](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// The endpoint and public key come from build-time macros, which the checks above require.
// Installs run passive, and the target list names linux-x86_64 alone.
UpdateConfig UpdateService::build_config(const std::string& version) {
  UpdateConfig c;
  c.endpoints = {SOLMAREK_UPDATE_ENDPOINT};
  c.public_key = SOLMAREK_UPDATE_PUBKEY;
  c.mode = InstallMode::Passive;
  c.current_version = version;
  c.targets = {"linux-x86_64"};
  c.system = TargetSystem::Linux;
  return c;
}

// The config is held through a shared pointer to const, so each worker thread captures its own
// reference and reads it without copying the config.
UpdateService::UpdateService(UpdateConfig config, std::vector<std::string> host_args, UpdateHooks hooks)
    : config_(std::make_shared<const UpdateConfig>(std::move(config))),
      host_args_(std::move(host_args)),
      hooks_(std::move(hooks)) {}

// Ids start at 1 and rise by one for each stored resource, so this counter never hands out a
// closed id again. Only main-thread code in this file calls it.
std::uint32_t UpdateService::add(Resource r) {
  const std::uint32_t rid = next_rid_++;
  resources_.emplace(rid, std::move(r));
  return rid;
}

// Every handler captures this, so the service must outlive the registry's use of these commands.
// "plugin:resources|close" frees any id this service handed out.
void UpdateService::register_commands(CommandRegistry& registry) {
  registry.add("plugin:updater|check", Access::Facility,
               [this](const Json& args, const CallContext&, Reply reply) { check(args, std::move(reply)); });
  registry.add(
      "plugin:updater|download", Access::Facility,
      [this](const Json& args, const CallContext&, Reply reply) { download(args, std::move(reply), false); });
  registry.add(
      "plugin:updater|download_and_install", Access::Facility,
      [this](const Json& args, const CallContext&, Reply reply) { download(args, std::move(reply), true); });
  registry.add(
      "plugin:updater|install", Access::Facility,
      [this](const Json& args, const CallContext&, Reply reply) { install(args, std::move(reply)); });
  registry.add("plugin:resources|close", Access::Facility,
               [this](const Json& args, const CallContext&, Reply reply) { close(args, std::move(reply)); });
}

namespace {

// Accepts only a JSON unsigned integer that fits in 32 bits. A missing key, a negative number, a
// float, a string or 4294967296 all give nullopt, which callers answer as a malformed call.
std::optional<std::uint32_t> rid_argument(const Json& args, const char* name) {
  const auto it = args.find(name);
  if (it == args.end() || !it->is_number_unsigned()) return std::nullopt;
  const auto v = it->get<std::uint64_t>();
  if (v > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

}  // namespace

void UpdateService::check(const Json& args, Reply reply) {
  // Options are parsed on the calling thread, so a bad argument is answered at once, before any
  // thread starts.
  auto options = parse_check_options(args);
  if (!options) return reply(CommandOutcome::failure(options.error()));
  std::thread([this, config = config_, options = std::move(options.value()),
               reply = std::move(reply)]() mutable {
    CurlHttpClient http;
    // A blocking network call, made off the main thread; the result is a Result that holds an
    // optional update.
    auto result = check_for_update(*config, options, http);
    run_on_main_thread([this, result = std::move(result), reply = std::move(reply)]() mutable {
      // There are three outcomes: an error fails the call, an empty optional answers null for no
      // update, and a found update is stored and described together with its new rid.
      if (!result) return reply(CommandOutcome::failure(result.error()));
      if (!result.value()) return reply(CommandOutcome::success(nullptr));
      const FoundUpdate update = std::move(*result.value());
      const std::uint32_t rid = add(update);
      reply(CommandOutcome::success(found_update_record(update, rid)));
    });
  }).detach();
}

void UpdateService::download(const Json& args, Reply reply, bool then_install) {
  // All checks (rid, resource kind, event channel and options) run synchronously, so a bad call
  // fails immediately and no thread is started.
  const auto rid = rid_argument(args, "rid");
  if (!rid)
    return reply(CommandOutcome::failure("Некорректный вызов команды: нет числового аргумента «rid»"));
  const auto it = resources_.find(*rid);
  if (it == resources_.end() || !std::holds_alternative<FoundUpdate>(it->second)) {
    return reply(CommandOutcome::failure("resource id " + std::to_string(*rid) + " is invalid"));
  }
  const auto channel = channel_argument(args, "onEvent");
  if (!channel) return reply(CommandOutcome::failure("Некорректный вызов команды: нет канала «onEvent»"));
  auto options = parse_request_options(args);
  if (!options) return reply(CommandOutcome::failure(options.error()));

  // Copied out of the table, so the worker holds its own update even if the page closes the rid
  // meanwhile.
  FoundUpdate update = std::get<FoundUpdate>(it->second);
  std::thread([this, config = config_, update = std::move(update), options = std::move(options.value()),
               channel = *channel, then_install, reply = std::move(reply)]() mutable {
    CurlHttpClient http;
    auto bytes =
        download_update(update, options, config->current_version, http, [this, channel](const Json& e) {
          run_on_main_thread([this, channel, e] { hooks_.send_to_channel(channel, e); });
        });
    run_on_main_thread([this, update = std::move(update), bytes = std::move(bytes), then_install,
                        reply = std::move(reply)]() mutable {
      if (!bytes) return reply(CommandOutcome::failure(bytes.error()));
      // With then_install the bytes go straight to verification and launch and are never stored.
      // Otherwise they become a Downloaded resource, and its rid is the reply value.
      if (then_install) return install_bytes(update, bytes.value(), std::move(reply));
      reply(CommandOutcome::success(add(Downloaded{std::move(bytes.value())})));
    });
  }).detach();
}

void UpdateService::install(const Json& args, Reply reply) {
  const auto update_rid = rid_argument(args, "updateRid"), bytes_rid = rid_argument(args, "bytesRid");
  if (!update_rid || !bytes_rid) {
    return reply(CommandOutcome::failure("Некорректный вызов команды: нужны «updateRid» и «bytesRid»"));
  }
  // Both ids must exist and hold the right kind; the failure message does not say which one
  // failed.
  const auto u = resources_.find(*update_rid), b = resources_.find(*bytes_rid);
  if (u == resources_.end() || !std::holds_alternative<FoundUpdate>(u->second) || b == resources_.end() ||
      !std::holds_alternative<Downloaded>(b->second)) {
    return reply(CommandOutcome::failure("resource id is invalid"));
  }
  // Both the update and the bytes are copied out of the table before install_bytes runs.
  const FoundUpdate update = std::get<FoundUpdate>(u->second);
  const std::vector<std::uint8_t> bytes = std::get<Downloaded>(b->second).bytes;
  install_bytes(update, bytes, std::move(reply));
}

void UpdateService::install_bytes(const FoundUpdate& update, std::span<const std::uint8_t> bytes,
                                  Reply reply) {
  // Verification comes first: a failing check replies with its error, and nothing is written to
  // disk.
  auto installer = verify_download(*config_, update, bytes);
  if (!installer) return reply(CommandOutcome::failure(installer.error()));
  // Only a Linux executable can be started here; any other recognised installer kind is refused.
  if (installer.value().kind != InstallerKind::LinuxExecutable) {
    return reply(CommandOutcome::failure("invalid updater binary format"));
  }
  GError* raw = nullptr;
  // g_dir_make_tmp replaces XXXXXX with a unique suffix and returns the full path. The installer
  // path built below is therefore absolute and runs without a path search.
  GCharPtr dir(g_dir_make_tmp("solmarek-quillon-update-XXXXXX", &raw));
  // Takes ownership of any error at once, so it is freed on every return path below.
  GErrorPtr error(raw);
  if (!dir) return reply(CommandOutcome::failure("failed to create temporary directory"));
  GCharPtr path(g_build_filename(dir.get(), installer.value().file_name.c_str(), nullptr));
  {
    std::ofstream out(path.get(), std::ios::binary);
    out.write(reinterpret_cast<const char*>(installer.value().bytes.data()),
              static_cast<std::streamsize>(installer.value().bytes.size()));
    // The stream is checked after the write, so a short or failed write is answered before
    // anything is started.
    if (!out) return reply(CommandOutcome::failure("failed to write the installer"));
  }
  // Sets owner-only read, write and execute, so the spawn can run the file.
  g_chmod(path.get(), 0700);

  // The host's own arguments follow the installer's switches, without the program name.
  const std::vector<std::string> own(host_args_.size() > 1 ? host_args_.begin() + 1 : host_args_.end(),
                                     host_args_.end());
  // argv[0] is the installer's own path, followed by the mode's switches and then the host's
  // arguments. Example: host_args {"solmarek-quillon", "--x"} gives own {"--x"}, and host_args
  // with one or zero entries gives an empty own.
  std::vector<std::string> argv = {path.get()};
  for (auto& a : installer_arguments(InstallerKind::LinuxExecutable, config_->mode, path.get(), own))
    argv.push_back(std::move(a));
  std::vector<char*> cargv;
  // cargv points into argv's strings, so argv must stay alive until g_spawn_async returns; the
  // trailing nullptr ends the list.
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  // Runs with the temporary folder as working directory and the host's environment; the child is
  // not waited for.
  if (!g_spawn_async(dir.get(), cargv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &raw)) {
    error.reset(raw);
    std::cerr << "update: the installer could not be started: " << (error ? error->message : "") << std::endl;
  }
  // The host ends whether or not the installer started; the page gets no answer.
  hooks_.quit(0);
}

void UpdateService::close(const Json& args, Reply reply) {
  const auto rid = rid_argument(args, "rid");
  if (!rid)
    return reply(CommandOutcome::failure("Некорректный вызов команды: нет числового аргумента «rid»"));
  // erase returns the number of entries removed, so 0 means the id was never handed out or was
  // already closed.
  if (resources_.erase(*rid) == 0) {
    return reply(CommandOutcome::failure("resource id " + std::to_string(*rid) + " is invalid"));
  }
  reply(CommandOutcome::success(nullptr));
}

}  // namespace solmarek::linux_host
