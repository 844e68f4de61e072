// The application itself, the same under every backend: the facilities and commands registered in start-up
// order with the window's permission set, the packaged client served under the content policy, and the
// origin guards. A backend creates it with its platform services and routes the engine's events here.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/app/origin_guard.h"
#include "core/app/platform.h"
#include "core/command_registry.h"
#include "core/key_protection.h"
#include "core/open_external.h"
#include "core/package.h"
#include "core/serve.h"
#include "core/update/update_service.h"

namespace solmarek {

using ServeFn = std::function<Result<Response>(std::string_view path)>;

struct ApplicationConfig {
  std::string version;  // the package version
  Origins origins;
  std::string service_origin;        // admitted by the content policy
  const Package* package = nullptr;  // served under the configured policy unless `serve` is given
  ServeFn serve;
  UpdateConfig update;
  std::vector<std::string> host_args;  // the command line, argv[0] included
};

struct Platform {
  std::shared_ptr<UiThread> ui;
  ScriptEvaluator& script;
  std::shared_ptr<HttpClient> http;
  InstallerLauncher& launcher;
  Protector& protector;
  ExternalOpener& opener;
  ProcessControl process;
};

class Application {
 public:
  Application(ApplicationConfig config, Platform platform);
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // A request of the view for the private origin; errors are values, never exceptions.
  Result<Response> serve(std::string_view path) const;

  Navigation navigation(std::string_view url) const { return decide_navigation(config_.origins, url); }
  const Origins& origins() const { return config_.origins; }
  std::string start_url() const;

  // One bridge message from the page shown at `sender`; `answer` gets the reply text exactly once, now or
  // later on the UI thread. The call's channel messages go through `deliver` when the backend gives one
  // (it knows which document asked), else to the page now shown.
  void on_bridge_message(std::string_view sender, std::string_view text,
                         std::function<void(const std::string& reply)> answer,
                         ChannelSender deliver = nullptr);

  // Sends one message to a callback channel of the page (UI thread).
  void send_to_channel(std::uint64_t channel, const Json& message);

  CommandRegistry& commands() { return registry_; }

 private:
  ApplicationConfig config_;
  Platform platform_;
  CommandRegistry registry_;
  std::unique_ptr<Server> server_;
  std::unique_ptr<UpdateService> updater_;
};

}  // namespace solmarek
