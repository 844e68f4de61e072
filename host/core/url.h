// Absolute-URL parsing after the WHATWG URL Standard, as far as deciding whether an address parses and
// which scheme it has.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace solmarek {

struct ParsedUrl {
  std::string scheme;  // lower case, without ':'
  std::string host;    // serialised host of special schemes, empty otherwise
  std::string port;    // empty when absent or the scheme's default
};

// Parses without a base: relative addresses fail.
std::optional<ParsedUrl> parse_absolute_url(std::string_view input);

}  // namespace solmarek
