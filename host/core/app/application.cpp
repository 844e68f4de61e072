/*
 * Wires the application core together: the constructor builds a package server only when no serve
 * function overrides it, then registers the process, update and application commands and grants
 * the window's permissions, all in one registry. Page requests go through serve, which prefers the
 * override, then the server, and turns any exception into an error value. Bridge messages must
 * pass the sender check, then are dispatched through the registry, with channel messages
 * defaulting to a script run in the page now shown.
 */
#include "core/app/application.h"

#include "core/app/window.h"
#include "core/bridge_script.h"
#include "core/content_policy.h"
#include "core/host_commands.h"

namespace solmarek {

Application::Application(ApplicationConfig config, Platform platform)
    : config_(std::move(config)), platform_(std::move(platform)) {
  if (!config_.serve && config_.package) {
    server_ = std::make_unique<Server>(
        *config_.package, configured_policy(config_.service_origin, config_.origins.bridge_origin));
  }
  // Facilities in start-up order: process, update, application commands; then the window's permissions.
  register_process_facility(registry_, platform_.process, config_.version);
  updater_ = std::make_unique<UpdateService>(
      config_.update, config_.host_args,
      UpdateServiceDeps{platform_.ui, platform_.http, platform_.launcher, platform_.process.exit});
  updater_->register_commands(registry_);
  register_application_commands(registry_, platform_.protector, platform_.opener);
  grant_main_window_permissions(registry_);
}

std::string Application::start_url() const { return config_.origins.start_url(kMainWindow.content); }

Result<Response> Application::serve(std::string_view path) const {
  try {
    if (config_.serve) return config_.serve(path);
    if (server_) return server_->serve(path);
    return Error{"no client package"};
  } catch (const std::exception& e) {
    return Error{e.what()};
  }
}

void Application::on_bridge_message(std::string_view sender, std::string_view text,
                                    std::function<void(const std::string&)> answer, ChannelSender deliver) {
  Json call = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  Json id = nullptr;
  if (call.is_object()) {
    // Only an unsigned integer id is echoed back; a missing, negative or non-numeric id makes the
    // reply carry null.
    if (const auto it = call.find("id"); it != call.end() && it->is_number_unsigned()) id = *it;
  }
  auto reply = [id, answer = std::move(answer)](CommandOutcome outcome) {
    answer(bridge_reply(id, outcome));
  };
  // The id is read before the sender check so that a refused page still gets a reply it can match
  // to its call.
  if (!bridge_sender_allowed(config_.origins, sender))
    return reply(CommandOutcome::failure("Команды доступны только страницам приложения"));
  try {
    if (!deliver) deliver = [this](std::uint64_t channel, const Json& m) { send_to_channel(channel, m); };
    CallContext ctx{std::move(deliver)};
    registry_.dispatch(call, ctx, reply);
  } catch (const std::exception& e) {
    reply(CommandOutcome::failure(std::string("Внутренняя ошибка команды: ") + e.what()));
  }
}

void Application::send_to_channel(std::uint64_t channel, const Json& message) {
  platform_.script.evaluate(channel_message_script(channel, message));
}

}  // namespace solmarek
