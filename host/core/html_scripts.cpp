/*
 * Extracts inline script texts by a light scan rather than a full parse. It finds each "<script"
 * case-insensitively and the end of its start tag, skipping quoted values. It then finds the next
 * "</script" and keeps the text between when the start tag has no src attribute. The returned
 * views point into the given HTML, so that text must outlive them.
 */
#include "core/html_scripts.h"

#include <cctype>
#include <string>

namespace solmarek {
namespace {

// needle must be lowercase: only the hay side is folded, so "<SCRIPT" matches "<script".
std::size_t find_nocase(std::string_view hay, std::string_view needle, std::size_t from) {
  for (std::size_t i = from; i + needle.size() <= hay.size(); ++i) {
    std::size_t k = 0;
    while (k < needle.size() &&
           std::tolower(static_cast<unsigned char>(hay[i + k])) == static_cast<unsigned char>(needle[k]))
      ++k;
    if (k == needle.size()) return i;
  }
  return std::string_view::npos;
}

// True when the tag's attribute text names a src attribute (quoted values are skipped).
bool has_src_attribute(std::string_view attrs) {
  std::size_t i = 0;
  while (i < attrs.size()) {
    while (i < attrs.size() && (std::isspace(static_cast<unsigned char>(attrs[i])) || attrs[i] == '/')) ++i;
    const std::size_t name_start = i;
    while (i < attrs.size() && !std::isspace(static_cast<unsigned char>(attrs[i])) && attrs[i] != '=' &&
           attrs[i] != '/')
      ++i;
    std::string name(attrs.substr(name_start, i - name_start));
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == "src") return true;
    while (i < attrs.size() && std::isspace(static_cast<unsigned char>(attrs[i]))) ++i;
    if (i < attrs.size() && attrs[i] == '=') {
      ++i;
      while (i < attrs.size() && std::isspace(static_cast<unsigned char>(attrs[i]))) ++i;
      // A quoted value is skipped to its closing quote, so text like title="src" is never read as
      // a name; the extra step passes the quote.
      if (i < attrs.size() && (attrs[i] == '"' || attrs[i] == '\'')) {
        const char q = attrs[i++];
        while (i < attrs.size() && attrs[i] != q) ++i;
        ++i;
      } else {
        while (i < attrs.size() && !std::isspace(static_cast<unsigned char>(attrs[i]))) ++i;
      }
    }
    // Keeps the scan moving when no name character was consumed, as at a stray '=' or quote.
    if (i == name_start) ++i;
  }
  return false;
}

// End of a start tag: the first '>' outside a quoted attribute value.
std::size_t tag_end(std::string_view html, std::size_t from) {
  char quote = 0;
  for (std::size_t i = from; i < html.size(); ++i) {
    if (quote) {
      if (html[i] == quote) quote = 0;
    } else if (html[i] == '"' || html[i] == '\'') {
      quote = html[i];
    } else if (html[i] == '>') {
      return i;
    }
  }
  return std::string_view::npos;
}

}  // namespace

std::vector<std::string_view> inline_scripts(std::string_view html) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  while ((pos = find_nocase(html, "<script", pos)) != std::string_view::npos) {
    const std::size_t after_name = pos + 7;
    // Rejects longer tag names: for "<scripts" or "<script-x" the search continues after the name.
    if (after_name < html.size() && !std::isspace(static_cast<unsigned char>(html[after_name])) &&
        html[after_name] != '>' && html[after_name] != '/') {
      pos = after_name;
      continue;
    }
    const std::size_t end = tag_end(html, after_name);
    // An unterminated start tag or a missing close tag ends the scan; scripts found earlier are
    // still returned.
    if (end == std::string_view::npos) break;
    const std::size_t close = find_nocase(html, "</script", end + 1);
    if (close == std::string_view::npos) break;
    if (!has_src_attribute(html.substr(after_name, end - after_name))) {
      out.push_back(html.substr(end + 1, close - end - 1));
    }
    // 8 is the length of "</script", so the search resumes after the close tag.
    pos = close + 8;
  }
  return out;
}

}  // namespace solmarek
