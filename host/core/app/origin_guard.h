// What the window may show and whom the bridge answers. Each backend names its private origin (a custom
// scheme on Linux, a reserved http host on Windows); the rules are the same.
#pragma once

#include <string>
#include <string_view>

namespace solmarek {

struct Origins {
  std::string private_origin;  // as "solmarek://localhost", without a trailing "/"
  std::string bridge_origin;   // admitted by the content policy for the bridge's traffic

  // The address the window starts at: the private origin's root followed by `page`.
  std::string start_url(std::string_view page) const;
};

enum class Navigation {
  Allow,     // a page of the private origin
  Download,  // an object URL the page made: handed to the system as a file, never shown in the window
  Refuse,
};

// For a main-frame navigation of the window. A `blob:` document would run with the private origin (its
// storage and session), so a decrypted attachment of type text/html must not become the page.
Navigation decide_navigation(const Origins& origins, std::string_view url);

// True when `url` (an address or a bare origin) belongs to the private origin.
bool is_private_origin(const Origins& origins, std::string_view url);

// The bridge answers only the private origin's pages.
inline bool bridge_sender_allowed(const Origins& origins, std::string_view sender) {
  return is_private_origin(origins, sender);
}

}  // namespace solmarek
