/*
 * Registers the bridge's host commands in three groups: process control with the version answer,
 * the application commands over the key protector and the external opener, and the main window's
 * grant list. Each handler reads its JSON arguments and answers once through its Reply, with
 * success or a failure message. Argument checks fail before any platform call is made.
 */
#include "core/host_commands.h"

namespace solmarek {

void register_process_facility(CommandRegistry& registry, ProcessControl control, std::string version) {
  registry.add("plugin:process|restart", Access::Facility,
               [restart = control.restart](const Json&, const CallContext&, Reply reply) {
                 if (!restart()) return reply(CommandOutcome::failure("Не удалось перезапустить приложение"));
                 reply(CommandOutcome::success(nullptr));
               });
  registry.add("plugin:process|exit", Access::Facility,
               [exit = control.exit](const Json& args, const CallContext&, Reply reply) {
                 const auto code = args.find("code");
                 // The reply goes out before exit runs, so the page gets its answer even though
                 // the exit callback may end the process.
                 reply(CommandOutcome::success(nullptr));
                 // A missing or non-integer "code" gives exit status 0; {"code": 3} exits with 3.
                 exit(code != args.end() && code->is_number_integer() ? code->get<int>() : 0);
               });
  registry.add("plugin:app|version", Access::Facility,
               [version = std::move(version)](const Json&, const CallContext&, Reply reply) {
                 reply(CommandOutcome::success(version));
               });
}

void register_application_commands(CommandRegistry& registry, Protector& protector, ExternalOpener& opener) {
  registry.add("secure_is_available", Access::Application,
               [](const Json&, const CallContext&, Reply reply) { reply(CommandOutcome::success(true)); });
  registry.add("secure_encrypt", Access::Application,
               [&protector](const Json& args, const CallContext&, Reply reply) {
                 const std::string* plaintext = text_argument(args, "plaintext");
                 // An absent text argument fails here, before the protector is called, with a
                 // message naming the argument.
                 if (!plaintext) return reply(CommandOutcome::failure(missing_text_argument("plaintext")));
                 auto r = secure_encrypt(protector, *plaintext);
                 reply(r ? CommandOutcome::success(r.value()) : CommandOutcome::failure(r.error()));
               });
  registry.add("secure_decrypt", Access::Application,
               [&protector](const Json& args, const CallContext&, Reply reply) {
                 const std::string* ciphertext = text_argument(args, "ciphertext");
                 if (!ciphertext) return reply(CommandOutcome::failure(missing_text_argument("ciphertext")));
                 auto r = secure_decrypt(protector, *ciphertext);
                 reply(r ? CommandOutcome::success(r.value()) : CommandOutcome::failure(r.error()));
               });
  registry.add("open_external", Access::Application,
               [&opener](const Json& args, const CallContext&, Reply reply) {
                 const std::string* url = text_argument(args, "url");
                 if (!url) return reply(CommandOutcome::failure(missing_text_argument("url")));
                 auto r = open_external(opener, *url);
                 reply(r ? CommandOutcome::success(nullptr) : CommandOutcome::failure(r.error()));
               });
}

void grant_main_window_permissions(CommandRegistry& registry) {
  // Only these names are granted; plugin:process|exit is registered above but left out, so the
  // window cannot call it.
  for (const char* name : {"plugin:updater|check", "plugin:updater|download", "plugin:updater|install",
                           "plugin:updater|download_and_install", "plugin:process|restart",
                           "plugin:app|version", "plugin:resources|close"}) {
    registry.grant(name);
  }
}

}  // namespace solmarek
