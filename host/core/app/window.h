// The application's identity and its one window, fixed at build time and the same under every backend.
#pragma once

#include <cstdint>
#include <string_view>

namespace solmarek {

struct AppIdentity {
  std::string_view product_name;
  // Names the per-user profile; must stay the same across versions or stored keys and settings are lost.
  std::string_view application_id;
  std::string_view description;
};

struct Rgba {
  std::uint8_t r, g, b, a;
};

struct WindowDescription {
  std::string_view label;
  std::string_view title;     // the title does not follow the page's document title
  std::string_view content;   // the packaged page the window loads
  int width, height;          // initial client area, logical pixels
  int min_width, min_height;  // minimum client area, logical pixels
  Rgba background;            // shown until the page paints
};

inline constexpr AppIdentity kIdentity{"Solmarek Quillon Beta", "com.solmarek.quillon",
                                       "Lightweight desktop shell for Solmarek"};

inline constexpr WindowDescription kMainWindow{"main", "Solmarek", "index.html", 1100,
                                               720,    800,        560,          {49, 51, 56, 255}};

}  // namespace solmarek
