#include "core/package.h"

#include <algorithm>

namespace solmarek {

// The generator writes files sorted by path, so lookup is a binary search.
const PackagedFile* Package::find(std::string_view path) const {
  auto it = std::lower_bound(files.begin(), files.end(), path,
                             [](const PackagedFile& f, std::string_view p) { return f.path < p; });
  if (it == files.end() || it->path != path) return nullptr;
  return &*it;
}

}  // namespace solmarek
