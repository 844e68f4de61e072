/*
 * Decides whether a string is an absolute URL under the WHATWG rules and extracts its lower-cased
 * scheme, plus a validated host and a non-default port for the network schemes. parse_absolute_url
 * strips control characters and reads the scheme, then returns early for non-special schemes and
 * for file. For the rest it isolates the authority, splits off the port, and checks the host
 * either as an IPv6 literal or as a percent-decoded domain. A domain whose last label is numeric
 * must also pass the IPv4 parser. Paths, queries and fragments are skipped, not checked.
 */
#include "core/url.h"

#include <cctype>
#include <cstdint>
#include <vector>

#include "core/utf8.h"

namespace solmarek {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Empty for schemes with no default port; a parsed port is never empty, so this empty value never
// matches one.
std::string_view default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return "80";
  if (scheme == "https" || scheme == "wss") return "443";
  if (scheme == "ftp") return "21";
  return "";
}

bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only a complete %XX with two hex digits is decoded, so "%41" becomes "A" while a short "a%4" is
// copied unchanged.
std::string percent_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// One part of an IPv4 address: decimal, 0x hex or leading-zero octal. Nothing when it is not a number.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  // Reached for "0x" alone, which counts as zero.
  if (part.empty()) return 0;
  std::uint64_t v = 0;
  for (char c : part) {
    int d = hex_value(c);
    if (d < 0 || d >= radix) return std::nullopt;
    v = v * radix + d;
    if (v > 0xFFFFFFFFull * 256) v = 0xFFFFFFFFull * 256;  // saturate: only "too big" matters
  }
  return v;
}

// Keeps empty pieces: "a..b" gives a, empty, b; a trailing separator gives a trailing empty piece;
// an empty string gives one empty piece.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == sep) {
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// The IPv4 parser, entered when the last label is numeric. Returns false on failure.
bool valid_ipv4(std::string_view host) {
  auto parts = split(host, '.');
  // One trailing dot is allowed, so "1.2.3.4." parses as four parts.
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  if (parts.size() > 4) return false;
  std::vector<std::uint64_t> numbers;
  for (auto p : parts) {
    auto n = ipv4_number(p);
    if (!n) return false;
    numbers.push_back(*n);
  }
  // Every part but the last must fit in one byte.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return false;
  }
  // The last part covers all remaining bytes and must be below 2^(8*(5-n)): a single part may
  // reach 2^32-1, and the fourth of four only 255. For example, "1.65536" passes with n=2.
  return numbers.back() < (1ull << (8 * (5 - numbers.size())));
}

// Decides whether the host must go through the IPv4 parser. Its last label (after one trailing dot
// is dropped) must be all decimal digits or a 0x hex number, so "example.0x1f" qualifies and
// "example.1a" does not.
bool ends_in_number(std::string_view host) {
  auto parts = split(host, '.');
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const auto last = parts.back();
  bool all_digits = !last.empty();
  for (char c : last) all_digits = all_digits && is_digit(c);
  if (all_digits) return true;
  return ipv4_number(last).has_value() && last.size() >= 2 && last[0] == '0' &&
         (last[1] == 'x' || last[1] == 'X');
}

bool valid_ipv6(std::string_view s) {
  // Eight 16-bit pieces, one "::" compression at most, optionally ending in a dotted IPv4 address.
  if (s.empty()) return false;
  int pieces = 0;
  bool compressed = false;
  std::size_t i = 0;
  if (s.substr(0, 2) == "::") {
    compressed = true;
    i = 2;
  } else if (s[0] == ':') {
    return false;
  }
  while (i < s.size()) {
    if (pieces == 8) return false;
    if (s[i] == ':') {
      if (compressed) return false;
      compressed = true;
      ++i;
      continue;
    }
    std::size_t len = 0;
    while (i + len < s.size() && hex_value(s[i + len]) >= 0 && len < 5) ++len;
    if (i + len < s.size() && s[i + len] == '.') {
      if (pieces > 6) return false;
      const auto v4 = s.substr(i);
      const auto parts = split(v4, '.');
      if (parts.size() != 4) return false;
      for (auto p : parts) {
        if (p.empty() || p.size() > 3 || (p.size() > 1 && p[0] == '0')) return false;
        for (char c : p)
          if (!is_digit(c)) return false;
        if (std::stoi(std::string(p)) > 255) return false;
      }
      pieces += 2;
      i = s.size();
      break;
    }
    if (len == 0 || len > 4) return false;
    i += len;
    ++pieces;
    if (i < s.size()) {
      if (s[i] != ':') return false;
      ++i;
      if (i == s.size()) return false;
      if (s[i] == ':') {
        if (compressed) return false;
        compressed = true;
        ++i;
      }
    }
  }
  // With "::" at least one piece must be left for it to stand for ("::1" counts 1 and passes);
  // without it exactly eight are needed.
  return compressed ? pieces < 8 : pieces == 8;
}

bool forbidden_domain_code_point(unsigned char c) {
  if (c <= 0x20 || c == 0x7F) return true;
  switch (c) {
    case '#':
    case '%':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::optional<ParsedUrl> parse_absolute_url(std::string_view raw) {
  // Leading and trailing C0 controls and spaces are stripped; tabs and newlines removed everywhere.
  while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
  while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
  std::string input;
  for (char c : raw) {
    if (c != '\t' && c != '\n' && c != '\r') input += c;
  }

  // The scheme is a letter, then letters, digits, +, - or ., up to the first colon. Input such as
  // "//host" or "1http:" fails here, which is how relative addresses are refused.
  if (input.empty() || !is_alpha(input[0])) return std::nullopt;
  std::size_t i = 1;
  while (i < input.size() &&
         (is_alpha(input[i]) || is_digit(input[i]) || input[i] == '+' || input[i] == '-' || input[i] == '.'))
    ++i;
  if (i >= input.size() || input[i] != ':') return std::nullopt;

  ParsedUrl url;
  url.scheme = input.substr(0, i);
  for (auto& c : url.scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string_view rest = std::string_view(input).substr(i + 1);
  if (!is_special(url.scheme)) return url;  // opaque paths and non-special authorities always parse
  if (url.scheme == "file") return url;

  // Special authority: any run of slashes (either kind) then the host up to the path, query or fragment.
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  std::size_t end = 0;
  while (end < rest.size() && rest[end] != '/' && rest[end] != '\\' && rest[end] != '?' && rest[end] != '#')
    ++end;
  std::string_view authority = rest.substr(0, end);
  // Everything through the last @ is userinfo and is dropped, so "a@b@host" leaves "host".
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

  // Host and port: a colon inside brackets belongs to an IPv6 address.
  std::string_view host = authority, port;
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    const auto after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port = after.substr(1);
    }
  } else if (const auto colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return std::nullopt;

  if (!port.empty()) {
    std::uint32_t value = 0;
    for (char c : port) {
      if (!is_digit(c)) return std::nullopt;
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
      // The check after each digit keeps the value below 655360, so it cannot overflow. to_string
      // also removes leading zeros, so "080" becomes "80" and is then cleared for http as the
      // default.
      if (value > 65535) return std::nullopt;
    }
    url.port = std::to_string(value);
    if (url.port == default_port(url.scheme)) url.port.clear();
  }

  if (host.front() == '[') {
    // The brackets stay in the stored host.
    if (host.back() != ']' || !valid_ipv6(host.substr(1, host.size() - 2))) return std::nullopt;
    url.host = std::string(host);
    return url;
  }
  std::string domain = percent_decode(host);
  if (!is_valid_utf8(domain)) return std::nullopt;
  // Bytes of 0x80 and above pass unchanged; only ASCII bytes are checked and lower-cased.
  for (auto& c : domain) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x80) {
      if (forbidden_domain_code_point(u)) return std::nullopt;
      c = static_cast<char>(std::tolower(u));
    }
  }
  if (domain.empty()) return std::nullopt;
  if (ends_in_number(domain) && !valid_ipv4(domain)) return std::nullopt;
  url.host = std::move(domain);
  return url;
}

}  // namespace solmarek
