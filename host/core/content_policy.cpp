/*
 * Builds the Content-Security-Policy for each served page: a fixed base list of directives,
 * extended for a plain-http service origin, is copied per response, the page's nonce placeholders
 * are replaced with fresh random numbers, and those nonces and the package's digests are added to
 * script-src and style-src before the list is written out as header text.
 */
#include "core/content_policy.h"

#include <algorithm>

namespace solmarek {
namespace {

// Returns the named directive, appending an empty one at the end if absent, so new directives are
// written last.
Directive& directive(Policy& policy, std::string_view name) {
  for (auto& d : policy) {
    if (d.name == name) return d;
  }
  policy.push_back({std::string(name), {}});
  return policy.back();
}

void add_unique(std::vector<std::string>& sources, std::string source) {
  if (std::find(sources.begin(), sources.end(), source) == sources.end())
    sources.push_back(std::move(source));
}

// Replaces each occurrence of the placeholder with its own fresh nonce; returns the nonces in order.
std::vector<std::string> replace_placeholders(std::string& body, std::string_view placeholder,
                                              const RandomU64& random) {
  std::vector<std::string> nonces;
  std::size_t pos = 0;
  while ((pos = body.find(placeholder, pos)) != std::string::npos) {
    std::string nonce = std::to_string(random());
    body.replace(pos, placeholder.size(), nonce);
    // Scanning resumes after the inserted nonce, so the nonce's own text is never searched again.
    pos += nonce.size();
    nonces.push_back(std::move(nonce));
  }
  return nonces;
}

}  // namespace

Policy configured_policy(std::string_view service_origin, std::string_view bridge_origin) {
  Policy policy = {
      {"default-src", {"'self'"}},
      {"connect-src", {"'self'", "ipc:", std::string(bridge_origin), "https:", "wss:"}},
      {"img-src", {"'self'", "data:", "blob:", "https:"}},
      {"media-src", {"'self'", "data:", "blob:", "https:"}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      {"font-src", {"'self'", "data:"}},
  };
  constexpr std::string_view kHttp = "http://";
  if (service_origin.substr(0, kHttp.size()) == kHttp) {
    const std::string origin(service_origin);
    const std::string ws = "ws://" + origin.substr(kHttp.size());
    add_unique(directive(policy, "connect-src").sources, origin);
    add_unique(directive(policy, "connect-src").sources, ws);
    add_unique(directive(policy, "img-src").sources, origin);
    add_unique(directive(policy, "media-src").sources, origin);
  }
  return policy;
}

PagePolicy apply_policy(const Policy& configured, std::string_view page,
                        std::span<const std::string_view> script_digests,
                        std::span<const std::string_view> inline_digests, const RandomU64& random) {
  PagePolicy out{std::string(page), {}};
  // A copy, so the shared configured policy does not collect one response's nonces.
  Policy policy = configured;
  const auto script_nonces = replace_placeholders(out.body, kScriptNoncePlaceholder, random);
  const auto style_nonces = replace_placeholders(out.body, kStyleNoncePlaceholder, random);

  // script-src is created only when there is something to list; a page with none keeps falling
  // back to default-src.
  if (!script_nonces.empty() || !script_digests.empty() || !inline_digests.empty()) {
    auto& sources = directive(policy, "script-src").sources;
    add_unique(sources, "'self'");
    for (const auto& n : script_nonces) sources.push_back("'nonce-" + n + "'");
    for (auto d : script_digests) sources.emplace_back(d);
    for (auto d : inline_digests) sources.emplace_back(d);
  }
  if (!style_nonces.empty()) {
    auto& sources = directive(policy, "style-src").sources;
    add_unique(sources, "'self'");
    for (const auto& n : style_nonces) sources.push_back("'nonce-" + n + "'");
  }
  out.header = format_policy(policy);
  return out;
}

// Writes "name source source" per directive joined by "; ", e.g. "default-src 'self'; font-src
// 'self' data:".
std::string format_policy(const Policy& policy) {
  std::string out;
  for (const auto& d : policy) {
    if (!out.empty()) out += "; ";
    out += d.name;
    for (const auto& s : d.sources) {
      out += ' ';
      out += s;
    }
  }
  return out;
}

}  // namespace solmarek
