/*
 * Picks a response's media type: magic-byte sniffing over at most the first 64 bytes wins, and
 * when it finds nothing, or the path ends in ".svg", the file extension decides, with text/html
 * for a missing or unknown extension. Sniffing is an ordered list of prefix tests where the first
 * match wins, so narrower signatures must stay above broader ones.
 */
#include "core/content_type.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace solmarek {
namespace {

// Compares `sig` byte for byte at offset `at`; data too short for the whole signature never
// matches.
bool starts_with(std::span<const std::uint8_t> b, std::string_view sig, std::size_t at = 0) {
  if (b.size() < at + sig.size()) return false;
  return std::equal(sig.begin(), sig.end(), b.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char s, std::uint8_t c) { return static_cast<std::uint8_t>(s) == c; });
}

// Same as starts_with but ignoring ASCII case, used for the doctype test.
bool starts_with_nocase(std::span<const std::uint8_t> b, std::size_t at, std::string_view sig) {
  if (b.size() < at + sig.size()) return false;
  for (std::size_t i = 0; i < sig.size(); ++i) {
    if (std::tolower(b[at + i]) != std::tolower(static_cast<unsigned char>(sig[i]))) return false;
  }
  return true;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::optional<std::string_view> sniff_content_type(std::span<const std::uint8_t> b) {
  using namespace std::string_view_literals;
  if (starts_with(b, "\x89PNG\r\n\x1A\n"sv)) return "image/png";
  if (starts_with(b, "\xFF\xD8\xFF"sv)) return "image/jpeg";
  if (starts_with(b, "GIF87a"sv) || starts_with(b, "GIF89a"sv)) return "image/gif";
  // RIFF containers share a prefix and differ in the four bytes at offset 8.
  if (starts_with(b, "RIFF"sv) && starts_with(b, "WEBP"sv, 8)) return "image/webp";
  if (starts_with(b, "RIFF"sv) && starts_with(b, "WAVE"sv, 8)) return "audio/wav";
  if (starts_with(b, "RIFF"sv) && starts_with(b, "AVI "sv, 8)) return "video/x-msvideo";
  if (starts_with(b, "BM"sv) && starts_with(b, "\x00\x00\x00\x00"sv, 6)) return "image/bmp";
  if (starts_with(b, "\x00\x00\x01\x00"sv)) return "image/vnd.microsoft.icon";
  if (starts_with(b, "\x00\x00\x02\x00"sv)) return "image/vnd.microsoft.icon";
  if (starts_with(b, "II*\x00"sv) || starts_with(b, "MM\x00*"sv)) return "image/tiff";
  if (starts_with(b, "\x00\x00\x00\x0CjP  "sv)) return "image/jp2";
  if (starts_with(b, "ftypavif"sv, 4) || starts_with(b, "ftypavis"sv, 4)) return "image/avif";
  if (starts_with(b, "ftypheic"sv, 4) || starts_with(b, "ftypmif1"sv, 4)) return "image/heif";
  if (starts_with(b, "ID3"sv)) return "audio/mpeg";
  // Frame-sync test: the top three bits of the second byte set and layer bits nonzero, so a second
  // byte of 0xFB matches while 0xF1, with zero layer bits, falls to the next test.
  if (b.size() >= 2 && b[0] == 0xFF && (b[1] & 0xE0) == 0xE0 && (b[1] & 0x06) != 0) {
    // Layer bits 01 with a version: an AAC ADTS header has layer 00 and is excluded.
    return "audio/mpeg";
  }
  // 0xF1 & 0xF6 is 0xF0, so that header is reported as AAC.
  if (b.size() >= 2 && b[0] == 0xFF && (b[1] & 0xF6) == 0xF0) return "audio/aac";
  if (starts_with(b, "OggS"sv)) return "audio/ogg";
  if (starts_with(b, "fLaC"sv)) return "audio/flac";
  if (starts_with(b, "MThd"sv)) return "audio/midi";
  // The M4A brand must stay above the generic "ftyp" test, which would otherwise claim it as
  // video/mp4.
  if (starts_with(b, "ftypM4A"sv, 4)) return "audio/m4a";
  if (starts_with(b, "ftyp"sv, 4)) return "video/mp4";
  if (starts_with(b, "\x1A\x45\xDF\xA3"sv)) return "video/webm";
  if (starts_with(b, "FLV"sv)) return "video/x-flv";
  if (starts_with(b, "wOFF"sv)) return "font/woff";
  if (starts_with(b, "wOF2"sv)) return "font/woff2";
  if (starts_with(b, "\x00\x01\x00\x00\x00"sv)) return "font/ttf";
  if (starts_with(b, "OTTO"sv)) return "font/otf";
  if (starts_with(b, "%PDF-"sv)) return "application/pdf";
  if (starts_with(b, "PK\x03\x04"sv) || starts_with(b, "PK\x05\x06"sv)) return "application/zip";
  if (starts_with(b, "\x1F\x8B"sv)) return "application/gzip";
  if (starts_with(b, "BZh"sv)) return "application/x-bzip2";
  if (starts_with(b, "7z\xBC\xAF\x27\x1C"sv)) return "application/x-7z-compressed";
  if (starts_with(b, "Rar!\x1A\x07"sv)) return "application/vnd.rar";
  if (starts_with(b,
                  "\xFD"
                  "7zXZ\x00"sv))
    return "application/x-xz";
  if (starts_with(b, "\0asm"sv)) return "application/wasm";
  if (starts_with(b,
                  "\x7F"
                  "ELF"sv))
    return "application/x-executable";
  // This bare two-byte prefix is among the loosest tests, so it comes after the longer signatures.
  if (starts_with(b, "MZ"sv)) return "application/x-msdownload";

  // Markup: skip a byte-order mark and leading white space first.
  std::size_t at = starts_with(b, "\xEF\xBB\xBF"sv) ? 3 : 0;
  while (at < b.size() && (b[at] == ' ' || b[at] == '\t' || b[at] == '\r' || b[at] == '\n')) ++at;
  // The XML test is case-sensitive, the doctype test is not; an HTML page without a doctype sniffs
  // as nothing.
  if (starts_with(b, "<?xml"sv, at)) return "text/xml";
  if (starts_with_nocase(b, at, "<!doctype html")) return "text/html";
  return std::nullopt;
}

std::string_view content_type_by_extension(std::string_view path) {
  const auto slash = path.rfind('/');
  // Only the last path segment is searched for a dot, so "a.b/c" has no extension and is served as
  // text/html.
  const auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return "text/html";
  // Lower-cased, so "LOGO.SVG" maps like "logo.svg".
  const std::string ext = lower(name.substr(dot + 1));
  static constexpr std::pair<std::string_view, std::string_view> kTable[] = {
      {"css", "text/css"},          {"csv", "text/csv"},
      {"html", "text/html"},        {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"},    {"mjs", "text/javascript"},
      {"json", "application/json"}, {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},         {"bin", "application/octet-stream"},
      {"rtf", "application/rtf"},   {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
  };
  for (const auto& [e, type] : kTable) {
    if (e == ext) return type;
  }
  return "text/html";
}

std::string_view content_type_for(std::string_view requested_path, std::span<const std::uint8_t> bytes) {
  // An SVG file may begin with an XML declaration that sniffing would call text/xml, so .svg paths
  // skip sniffing and get image/svg+xml from the table.
  const bool svg =
      requested_path.size() >= 4 && lower(requested_path.substr(requested_path.size() - 4)) == ".svg";
  if (!svg) {
    if (auto sniffed = sniff_content_type(bytes.first(std::min<std::size_t>(bytes.size(), 64))))
      return *sniffed;
  }
  return content_type_by_extension(requested_path);
}

}  // namespace solmarek
