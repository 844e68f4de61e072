// Semantic versions (semver.org 2.0.0) and their precedence.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace solmarek {

struct SemVer {
  unsigned long long major = 0, minor = 0, patch = 0;
  std::vector<std::string> prerelease;  // identifiers; empty for a release
  std::string build;                    // ignored by precedence
};

std::optional<SemVer> parse_semver(std::string_view text);

// Negative, zero or positive as a has lower, equal or higher precedence than b.
int compare_precedence(const SemVer& a, const SemVer& b);

}  // namespace solmarek
