// The client package compiled into the executable: a read-only table of Brotli-compressed files and the
// digests the content policy needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace solmarek {

struct PackagedFile {
  std::string_view path;  // from the package root, beginning with "/"
  std::span<const std::uint8_t> compressed;
  std::size_t size;                                         // decompressed size
  std::span<const std::string_view> inline_script_digests;  // HTML pages only
};

struct Package {
  std::span<const PackagedFile> files;
  std::span<const std::string_view> script_digests;  // one per script module

  const PackagedFile* find(std::string_view path) const;
};

// The package generated from the client build (defined in the generated table).
const Package& client_package();

}  // namespace solmarek
