// Base64 decoding (with the Unicode trim in front), request paths and absolute URLs.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/base64.h"
#include "core/path_mapping.h"
#include "core/url.h"
#include "core/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto bytes = solmarek::base64_decode(solmarek::trim_unicode_space(text))) {
    // Whatever decodes must encode back to the same canonical text.
    if (solmarek::base64_encode(*bytes) != solmarek::trim_unicode_space(text)) __builtin_trap();
  }
  const std::string decoded = solmarek::percent_decode_path(text);
  if (!solmarek::is_valid_utf8(decoded)) __builtin_trap();
  (void)solmarek::parse_absolute_url(text);
  return 0;
}
