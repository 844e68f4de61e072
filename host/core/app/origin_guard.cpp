/*
 * Decides by plain prefix comparison whether an address belongs to the private origin, and from
 * that what the window does with a navigation.
 */
#include "core/app/origin_guard.h"

namespace solmarek {

std::string Origins::start_url(std::string_view page) const {
  return private_origin + "/" + std::string(page);
}

bool is_private_origin(const Origins& origins, std::string_view url) {
  const std::string_view origin = origins.private_origin;
  if (origin.empty() || url.substr(0, origin.size()) != origin) return false;
  // The origin must end where the address's host does: "solmarek://localhost.evil/" or
  // "http://host@evil/" are other origins.
  const std::string_view rest = url.substr(origin.size());
  return rest.empty() || rest[0] == '/' || rest[0] == '?' || rest[0] == '#';
}

Navigation decide_navigation(const Origins& origins, std::string_view url) {
  if (is_private_origin(origins, url)) return Navigation::Allow;
  constexpr std::string_view kBlob = "blob:";
  if (url.substr(0, kBlob.size()) == kBlob && is_private_origin(origins, url.substr(kBlob.size())))
    return Navigation::Download;
  return Navigation::Refuse;
}

}  // namespace solmarek
