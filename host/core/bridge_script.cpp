#include "core/bridge_script.h"

namespace solmarek {

// Defined in the file generated from core/bridge/*.js.
extern const char kBridgeJs[];
extern const char kTransportWebKitJs[];
extern const char kTransportWebView2Js[];

std::string page_bridge_script(BridgeTransport transport) {
  // bridge.js is one function expression; calling it with the adapter installs the bridge.
  const char* adapter = transport == BridgeTransport::WebKit ? kTransportWebKitJs : kTransportWebView2Js;
  return std::string(kBridgeJs) + "(\n" + adapter + ");\n";
}

std::string bridge_reply(const Json& id, const CommandOutcome& outcome) {
  const Json reply = {{"id", id}, {"ok", outcome.ok}, {outcome.ok ? "value" : "error", outcome.value}};
  return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string channel_delivery_script(std::uint64_t channel, std::string_view json) {
  return "window.__QUILLON_DELIVER__(" + std::to_string(channel) + ", " + std::string(json) + ");";
}

std::string channel_message_script(std::uint64_t channel, const Json& message) {
  return channel_delivery_script(channel, message.dump(-1, ' ', true, Json::error_handler_t::replace));
}

}  // namespace solmarek
