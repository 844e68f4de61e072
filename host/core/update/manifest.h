// The update manifest published at the update endpoint, and the choice of this platform's installer.
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "core/update/semver.h"

namespace solmarek {

struct PlatformEntry {
  std::string url;
  std::string signature;
};

struct UpdateManifest {
  std::string version_text;
  SemVer version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::map<std::string, PlatformEntry> platforms;
  std::optional<PlatformEntry> top_level;  // url and signature directly in the manifest
  nlohmann::json raw;
};

Result<UpdateManifest> parse_update_manifest(std::string_view body);

// The platform entry for `target` (or the top-level url and signature); the error names the keys looked for.
Result<PlatformEntry> select_platform(const UpdateManifest& manifest,
                                      const std::vector<std::string>& targets);

}  // namespace solmarek
