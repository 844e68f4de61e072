// The Windows backend's build-time names: the private origin is an http origin on a reserved host that
// WebView2 routes to the host's WebResourceRequested handler, so it never reaches the network.
#pragma once

#include <string_view>

namespace solmarek::windows_host {

inline constexpr std::string_view kPrivateOrigin = "http://solmarek.localhost";
inline constexpr std::string_view kBridgeOrigin = "http://ipc.solmarek.localhost";

}  // namespace solmarek::windows_host
