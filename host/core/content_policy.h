// The content security policy of served pages: the configured directives plus, per response, fresh
// nonces for the page's placeholders and the package's digests.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/random.h"

namespace solmarek {

inline constexpr std::string_view kScriptNoncePlaceholder = "__QUILLON_SCRIPT_NONCE__";
inline constexpr std::string_view kStyleNoncePlaceholder = "__QUILLON_STYLE_NONCE__";

struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

using Policy = std::vector<Directive>;

// The production policy. A plain-http service origin (a development build) is admitted where the client
// reaches the service: requests and the realtime channel, images and media.
Policy configured_policy(std::string_view service_origin, std::string_view bridge_origin);

struct PagePolicy {
  std::string body;    // the page with every placeholder replaced by its nonce
  std::string header;  // the Content-Security-Policy value
};

PagePolicy apply_policy(const Policy& policy, std::string_view page,
                        std::span<const std::string_view> script_digests,
                        std::span<const std::string_view> inline_digests, const RandomU64& random);

std::string format_policy(const Policy& policy);

}  // namespace solmarek
