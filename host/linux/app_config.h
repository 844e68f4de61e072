// The Linux backend's names for the private origin and the bridge; the window and identity are the core's.
#pragma once

#include <string_view>

namespace solmarek::linux_host {

inline constexpr std::string_view kScheme = "solmarek";
inline constexpr std::string_view kPrivateOrigin = "solmarek://localhost";
inline constexpr std::string_view kBridgeOrigin = "solmarek-ipc://localhost";
inline constexpr std::string_view kBridgeHandler =
    "quillon";  // also named in core/bridge/transport_webkit.js

}  // namespace solmarek::linux_host
