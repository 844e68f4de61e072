// The page side of the bridge (core/bridge/bridge.js, embedded at build time) with one engine's transport
// adapter, installed at document start before any page script.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/command_registry.h"

namespace solmarek {

enum class BridgeTransport {
  WebKit,    // the script message handler "quillon" with replies
  WebView2,  // window.chrome.webview messages, replies correlated by id
};

std::string page_bridge_script(BridgeTransport transport);

// The reply text for call `id` (null when the call had none), as the page script reads it.
std::string bridge_reply(const Json& id, const CommandOutcome& outcome);

// Page expression that delivers one channel message; the host runs it in order of sending.
std::string channel_delivery_script(std::uint64_t channel, std::string_view json);
// The same for a message not yet written as JSON text.
std::string channel_message_script(std::uint64_t channel, const Json& message);

}  // namespace solmarek
