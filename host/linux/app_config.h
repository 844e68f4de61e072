// The build-time identity and window configuration of the host.
#pragma once

#include <string_view>

namespace solmarek::linux_host {

inline constexpr std::string_view kProductName = "Solmarek Quillon Beta";
// Names the per-user profile; must stay the same across versions or stored keys and settings are lost.
inline constexpr std::string_view kApplicationId = "com.solmarek.quillon";
inline constexpr std::string_view kWindowLabel = "main";
inline constexpr std::string_view kWindowTitle = "Solmarek";
inline constexpr int kInitialWidth = 1100;
inline constexpr int kInitialHeight = 720;
inline constexpr int kMinWidth = 800;
inline constexpr int kMinHeight = 560;
inline constexpr double kBackground[4] = {49 / 255.0, 51 / 255.0, 56 / 255.0, 1.0};

inline constexpr std::string_view kScheme = "solmarek";
inline constexpr std::string_view kStartUrl = "solmarek://localhost/index.html";
inline constexpr std::string_view kBridgeOrigin = "solmarek-ipc://localhost";
inline constexpr std::string_view kBridgeHandler = "quillon";

}  // namespace solmarek::linux_host
