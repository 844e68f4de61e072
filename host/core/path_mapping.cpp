/*
 * Turns a raw request path into a package lookup. One trailing slash is dropped, the rest is
 * percent-decoded and one leading slash is removed. The file is then tried as written, with
 * ".html" and as a directory index, falling back to the entry page.
 */
#include "core/path_mapping.h"

#include "core/utf8.h"

namespace solmarek {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string percent_decode_path(std::string_view path) {
  std::string bytes;
  bytes.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    // An escape needs two characters after '%'; "%4" at the end, or "%zz", is copied as written.
    if (path[i] == '%' && i + 2 < path.size()) {
      const int hi = hex_value(path[i + 1]);
      const int lo = hex_value(path[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // "%2F" gives 2*16+15 = 47, the '/' byte; the decoded bytes are checked as UTF-8 only
        // afterwards.
        bytes += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    bytes += path[i];
  }
  return replace_invalid_utf8(bytes);
}

MappedFile map_request_path(const Package& package, std::string_view raw_path) {
  std::string_view trimmed = raw_path;
  if (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
  std::string path = percent_decode_path(trimmed);
  if (path.empty()) {
    path = "index.html";
  } else if (path.front() == '/') {
    path.erase(0, 1);
  }

  const std::string key = "/" + path;
  // For "/docs" the keys tried are "/docs", "/docs.html" and "/docs/index.html", in that order.
  for (const std::string& candidate : {key, key + ".html", key + "/index.html"}) {
    if (const PackagedFile* f = package.find(candidate)) return {f, path};
  }
  // An unknown path gets the entry page, but requested_path keeps the path that was asked for.
  return {package.find("/index.html"), path};
}

}  // namespace solmarek
