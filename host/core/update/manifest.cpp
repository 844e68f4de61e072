/*
 * Turns the update endpoint's JSON body into an UpdateManifest and picks one installer entry from
 * it. parse_update_manifest requires an object with a semantic-version "version" and accepts
 * optional text "notes" and "pub_date". It then reads every entry under "platforms" or, when that
 * key is absent, the url and signature at the top level. select_platform prefers the top-level
 * entry and otherwise searches the platforms map by target. The whole parsed JSON stays in raw.
 */
#include "core/update/manifest.h"

namespace solmarek {
namespace {

// Extra keys are ignored; the entry exists only when both "url" and "signature" are strings.
std::optional<PlatformEntry> entry_of(const nlohmann::json& j) {
  if (!j.is_object()) return std::nullopt;
  const auto url = j.find("url"), sig = j.find("signature");
  if (url == j.end() || sig == j.end() || !url->is_string() || !sig->is_string()) return std::nullopt;
  return PlatformEntry{url->get<std::string>(), sig->get<std::string>()};
}

}  // namespace

Result<UpdateManifest> parse_update_manifest(std::string_view body) {
  UpdateManifest m;
  // With exceptions turned off, malformed JSON yields a discarded value instead of throwing, which
  // the next check turns into an error.
  m.raw = nlohmann::json::parse(body, nullptr, false);
  if (m.raw.is_discarded() || !m.raw.is_object()) return Error{"the update manifest is not a JSON object"};
  const auto version = m.raw.find("version");
  if (version == m.raw.end() || !version->is_string()) return Error{"the update manifest has no version"};
  m.version_text = version->get<std::string>();
  auto parsed = parse_semver(m.version_text);
  if (!parsed) return Error{"the update manifest's version is not a semantic version: " + m.version_text};
  m.version = *parsed;
  // An absent or null value leaves the optional empty, but a number or object fails the whole
  // manifest.
  for (const char* key : {"notes", "pub_date"}) {
    const auto it = m.raw.find(key);
    if (it == m.raw.end() || it->is_null()) continue;
    if (!it->is_string()) return Error{std::string("the update manifest's ") + key + " is not a text"};
    (std::string_view(key) == "notes" ? m.notes : m.pub_date) = it->get<std::string>();
  }
  // When "platforms" is present it decides alone, and a top-level url is not read; one bad entry
  // fails the whole manifest.
  if (const auto platforms = m.raw.find("platforms"); platforms != m.raw.end()) {
    if (!platforms->is_object()) return Error{"the update manifest's platforms is not an object"};
    for (const auto& [key, value] : platforms->items()) {
      auto entry = entry_of(value);
      if (!entry) return Error{"the update manifest's platform " + key + " lacks url or signature"};
      m.platforms[key] = *entry;
    }
  } else {
    m.top_level = entry_of(m.raw);
    if (!m.top_level) return Error{"the update manifest has neither platforms nor url and signature"};
  }
  return m;
}

Result<PlatformEntry> select_platform(const UpdateManifest& manifest,
                                      const std::vector<std::string>& targets) {
  // A top-level entry serves every target, so the targets are not consulted.
  if (manifest.top_level) return *manifest.top_level;
  // Targets are tried in the order given and the first key present wins.
  for (const auto& t : targets) {
    if (const auto it = manifest.platforms.find(t); it != manifest.platforms.end()) return it->second;
  }
  std::string names;
  // Names are joined with ", ", for example "windows-x86_64, linux-x86_64".
  for (const auto& t : targets) names += (names.empty() ? "" : ", ") + t;
  return Error{"the platforms " + names + " were not found in the update manifest"};
}

}  // namespace solmarek
