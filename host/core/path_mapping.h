// Maps the path of a request on the private origin to a packaged file.
#pragma once

#include <string>
#include <string_view>

#include "core/package.h"

namespace solmarek {

// Percent-decodes: malformed escapes stay as written, invalid UTF-8 becomes U+FFFD.
std::string percent_decode_path(std::string_view path);

struct MappedFile {
  const PackagedFile* file;    // null only when the package lacks its entry page
  std::string requested_path;  // the decoded path without its leading "/", for the content type
};

MappedFile map_request_path(const Package& package, std::string_view raw_path);

}  // namespace solmarek
