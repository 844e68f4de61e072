/*
 * Validates, repairs and trims UTF-8 by the WHATWG decoder's rules. valid_sequence is the one
 * decoder the public functions share: it returns the length and code point of one well-formed
 * character, or 0. replace_invalid_utf8 pairs it with broken_prefix to decide how many bad bytes
 * one U+FFFD covers. trim_unicode_space decodes from both ends and stops at the first character
 * that is invalid or not white space.
 */
#include "core/utf8.h"

#include <cstdint>

namespace solmarek {
namespace {

// Length of the valid sequence starting at i, or 0 when the bytes there are not one (WHATWG rules).
std::size_t valid_sequence(std::string_view s, std::size_t i, char32_t* cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    *cp = b0;
    return 1;
  }
  std::size_t need;
  // Only the second byte has a narrowed range: E0 needs A0 or more and F0 needs 90 or more (no
  // overlong forms), ED allows at most 9F (no surrogates), and F4 at most 8F (nothing past
  // U+10FFFF). For example, ED A0 80 is rejected.
  unsigned char lo = 0x80, hi = 0xBF;
  char32_t c;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    c = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    c = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    c = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    // A sequence cut off by the end of the input counts as invalid.
    if (i + k >= s.size()) return 0;
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (b < lo || b > hi) return 0;
    lo = 0x80;
    hi = 0xBF;
    c = (c << 6) | (b & 0x3F);
  }
  *cp = c;
  return need + 1;
}

// How many bytes of a broken sequence belong to one replacement character (a valid prefix is consumed).
std::size_t broken_prefix(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  std::size_t k = 1;
  for (; k <= need && i + k < s.size(); ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if (b < lo || b > hi) break;
    lo = 0x80;
    hi = 0xBF;
  }
  // Covers the lead byte plus each continuation byte that still fits. For E2 82 41 it gives 2, so
  // E2 82 becomes one U+FFFD and 41 is decoded next.
  return k;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  char32_t cp;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = valid_sequence(bytes, i, &cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string replace_invalid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  char32_t cp;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = valid_sequence(bytes, i, &cp);
    if (n > 0) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out += "\xEF\xBF\xBD";
      i += broken_prefix(bytes, i);
    }
  }
  return out;
}

std::string_view trim_unicode_space(std::string_view text) {
  // Leading: walk forward over valid white-space characters.
  std::size_t begin = 0;
  char32_t cp;
  while (begin < text.size()) {
    const std::size_t n = valid_sequence(text, begin, &cp);
    if (n == 0 || !is_white_space(cp)) break;
    begin += n;
  }
  // Trailing: find the start of each last character by skipping continuation bytes.
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    // Walks back over at most three continuation bytes and never past begin. The decoded length
    // must reach exactly end, otherwise the bytes are not one whole character and trimming stops.
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4)
      --start;
    const std::size_t n = valid_sequence(text, start, &cp);
    if (n != end - start || !is_white_space(cp)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace solmarek
