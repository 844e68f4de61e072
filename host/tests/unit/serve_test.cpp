/*
 * Checks how the server maps request paths to packaged client files, picks a content type from
 * file bytes and extensions, and builds the Content-Security-Policy header for HTML pages. Each
 * test builds a Server from the packaged client and a configured policy, calls serve, and inspects
 * the Response's content_type, headers and body. Helpers read one header, split the policy into
 * per-directive sources, and form the 'sha256-…' source expected for a script text. Digests are
 * therefore recomputed from the same text the page holds rather than written out by hand.
 */
#include "core/serve.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <regex>
#include <set>

#include "core/base64.h"
#include "core/content_type.h"
#include "core/html_scripts.h"
#include "core/path_mapping.h"

using namespace solmarek;

namespace {

// Returns the first header whose name matches exactly, case included. An empty string means the
// header is absent, which ScriptsAndStylesCarryNoPolicyHeader relies on.
std::string header(const Response& r, std::string_view name) {
  for (const auto& [n, v] : r.headers)
    if (n == name) return v;
  return {};
}

// The sources of one directive of a policy header.
std::vector<std::string> sources(const std::string& policy, const std::string& name) {
  // Directives are separated by "; " and the first word of each is its name; the remaining words
  // are its sources. A directive that is not present yields an empty vector.
  std::vector<std::string> out;
  std::size_t start = 0;
  // The <= lets the last directive, or an empty policy, be read once; after it start becomes size
  // + 2 and the loop ends. Example: "a x; b y" (8 chars) reads "a x" from 0, then "b y" from 5,
  // then start is 10 and the loop stops.
  while (start <= policy.size()) {
    std::size_t end = policy.find("; ", start);
    if (end == std::string::npos) end = policy.size();
    std::string d = policy.substr(start, end - start);
    std::istringstream words(d);
    std::string word;
    words >> word;
    if (word == name) {
      while (words >> word) out.push_back(word);
    }
    start = end + 2;
  }
  return out;
}

// Forms a CSP hash source: SHA-256 of the exact text, base64-encoded and wrapped as 'sha256-…'
// with the single quotes the policy uses, so one changed byte in the page text changes the
// expected source.
std::string sha256_source(std::string_view text) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return "'sha256-" + base64_encode(std::span<const std::uint8_t>(digest, sizeof digest)) + "'";
}

// A new server for each call, so no state carries over between requests; the two-argument
// constructor leaves the nonce source to the server.
Server fixture_server() {
  return Server(client_package(), configured_policy("https://solmarek.example", "ipc://localhost"));
}

}  // namespace

// Expected mapping: a bare name tries name.html, then name/index.html, and escapes are decoded
// before matching. Anything unknown, malformed, doubled-slash or climbing with .. falls back to
// /index.html instead of failing.
TEST(PathMapping, MapsRequestsToPackagedFiles) {
  struct Case {
    const char* request;
    const char* file;
  } cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/about", "/about.html"},
      {"/about/", "/about.html"},
      {"/about.html", "/about.html"},
      {"/docs", "/docs/index.html"},
      {"/a/b", "/index.html"},
      {"/assets/index-AbC123.js", "/assets/index-AbC123.js"},
      {"/assets%2Findex-AbC123.js", "/assets/index-AbC123.js"},
      {"/%61bout", "/about.html"},
      {"/about%", "/index.html"},  // malformed escape kept as written
      {"/about%zz", "/index.html"},
      {"/%FF%FE", "/index.html"},  // invalid UTF-8 replaced, then no match
      {"/../../etc/passwd", "/index.html"},
      {"/assets/../about.html", "/index.html"},
      {"/%2e%2e/%2e%2e/etc/passwd", "/index.html"},
      {"//about.html", "/index.html"},
  };
  // ASSERT stops on a null file because every request, even a bad one, must map to some packaged
  // file.
  for (const auto& c : cases) {
    const auto mapped = map_request_path(client_package(), c.request);
    ASSERT_NE(mapped.file, nullptr) << c.request;
    EXPECT_EQ(mapped.file->path, c.file) << c.request;
  }
}

// Only a % followed by two hex digits is decoded; short or non-hex escapes stay literal. Bytes
// that are not valid UTF-8 become U+FFFD, and %00 decodes to a real NUL, hence the explicit
// four-byte string.
TEST(PathMapping, DecodesEscapesAndReplacesInvalidUtf8) {
  EXPECT_EQ(percent_decode_path("/a%20b"), "/a b");
  EXPECT_EQ(percent_decode_path("/%D0%BF"), "/п");
  EXPECT_EQ(percent_decode_path("/%"), "/%");
  EXPECT_EQ(percent_decode_path("/%4"), "/%4");
  EXPECT_EQ(percent_decode_path("/%G1"), "/%G1");
  EXPECT_EQ(percent_decode_path("/%FF"), "/\uFFFD");
  EXPECT_EQ(percent_decode_path("/a%00b"), std::string("/a\0b", 4));
}

// Oversized, NUL-filled, all-slash and escaped-traversal inputs must still land on a file the
// package holds and be served as HTML. The first input is 1 << 20, that is 1048576 bytes.
TEST(PathMapping, HostileInputAlwaysResolvesInsideThePackage) {
  std::vector<std::string> inputs = {std::string(1 << 20, 'a'),
                                     std::string("/\0\0\0", 4),
                                     "%",
                                     "%%%%",
                                     "/" + std::string(100000, '/'),
                                     "/..%2f..%2f..%2fetc%2fshadow",
                                     std::string(5000, '%') + "zz"};
  for (const auto& in : inputs) {
    const auto mapped = map_request_path(client_package(), in);
    ASSERT_NE(mapped.file, nullptr);
    // Looking the path up in the package confirms it names a real packaged file, not just that the
    // pointer is non-null.
    EXPECT_NE(client_package().find(mapped.file->path), nullptr);
    auto served = fixture_server().serve(in);
    ASSERT_TRUE(served.ok());
    EXPECT_EQ(served.value().content_type, "text/html");
  }
}

// End-to-end types through serve: pages and the fallback are HTML, and assets get the type of
// their bytes or extension. Both the content_type field and the Content-Type header must agree.
TEST(ContentType, ServedTypes) {
  struct Case {
    const char* request;
    const char* type;
  } cases[] = {
      {"/", "text/html"},
      {"/about", "text/html"},
      {"/a/b", "text/html"},
      {"/assets/index-AbC123.js", "text/javascript"},
      {"/assets/index-XyZ789.css", "text/css"},
      {"/assets/ringtone-Qq11.mp3", "audio/mpeg"},
      {"/assets/empty-Ww22.png", "image/png"},
      {"/favicon.ico", "image/vnd.microsoft.icon"},
      {"/sitemap.xml", "text/xml"},
      {"/robots.txt", "text/plain"},
      {"/logo-ghost.svg", "image/svg+xml"},  // not sniffed: the XML declaration does not win
      {"/quillon-updater.json", "application/json"},
  };
  for (const auto& c : cases) {
    auto r = fixture_server().serve(c.request);
    ASSERT_TRUE(r.ok()) << c.request;
    EXPECT_EQ(r.value().content_type, c.type) << c.request;
    EXPECT_EQ(header(r.value(), "Content-Type"), c.type) << c.request;
  }
}

// Extension lookup alone: matching ignores case (a.JS), only a dot in the last path component
// counts (dir.d/noext), and extensions outside the table, including .png and .woff2, fall back to
// text/html.
TEST(ContentType, ExtensionTable) {
  struct Case {
    const char* path;
    const char* type;
  } cases[] = {
      {"a.css", "text/css"},          {"a.csv", "text/csv"},
      {"a.html", "text/html"},        {"a.ico", "image/vnd.microsoft.icon"},
      {"a.js", "text/javascript"},    {"a.mjs", "text/javascript"},
      {"a.json", "application/json"}, {"a.jsonld", "application/ld+json"},
      {"a.mp4", "video/mp4"},         {"a.bin", "application/octet-stream"},
      {"a.rtf", "application/rtf"},   {"a.svg", "image/svg+xml"},
      {"a.txt", "text/plain"},        {"a.JS", "text/javascript"},
      {"a.png", "text/html"},         {"noext", "text/html"},
      {"dir.d/noext", "text/html"},   {"a.woff2", "text/html"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type_by_extension(c.path), c.type) << c.path;
}

// Recognised leading bytes override the extension, so a PNG named x.txt is image/png. Text with no
// signature keeps its extension's type, and an SVG's XML declaration does not make it text/xml. A
// UTF-8 byte-order mark and spaces before <!DOCTYPE HTML> are skipped.
TEST(ContentType, SignaturesDecideBeforeTheExtension) {
  using namespace std::string_literals;
  struct Case {
    std::string bytes;
    const char* path;
    const char* type;
  } cases[] = {
      {"\x89PNG\r\n\x1a\n...."s, "x.txt", "image/png"},
      {"\xFF\xD8\xFF\xE0"s, "x.bin", "image/jpeg"},
      {"GIF89a"s, "x", "image/gif"},
      {"RIFF\0\0\0\0WEBPVP8 "s, "x", "image/webp"},
      {"ID3\x03"s, "x.js", "audio/mpeg"},
      {"\xFF\xFB\x90\x00"s, "x", "audio/mpeg"},
      {"OggS\0"s, "x", "audio/ogg"},
      {"\0\0\0\x18"
       "ftypmp42"s,
       "x", "video/mp4"},
      {"\x1A\x45\xDF\xA3"s, "x", "video/webm"},
      {"wOF2\0\1"s, "x", "font/woff2"},
      {"PK\x03\x04"s, "x", "application/zip"},
      {"%PDF-1.7"s, "x", "application/pdf"},
      {"\0\0\1\0\1\0"s, "x", "image/vnd.microsoft.icon"},
      {"<?xml version=\"1.0\"?>"s, "x.txt", "text/xml"},
      {"\xEF\xBB\xBF  <!DOCTYPE HTML>"s, "x.txt", "text/html"},
      {"plain text"s, "x.txt", "text/plain"},
      {"plain text"s, "x.css", "text/css"},
      {"<?xml version=\"1.0\"?><svg/>"s, "x.svg", "image/svg+xml"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        content_type_for(c.path, std::span<const std::uint8_t>(
                                     reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size())),
        c.type)
        << c.path << " " << c.bytes;
  }
}

// The entry page's script-src must be exactly 'self' plus one digest per module file and per
// inline script. Comparing the vector's size as well as the set catches a duplicated source. No
// __QUILLON placeholder may remain in the served body.
TEST(ContentPolicy, EntryPageHoldsSelfEveryModuleDigestAndItsInlineDigests) {
  auto r = fixture_server().serve("/");
  ASSERT_TRUE(r.ok());
  const std::string policy = header(r.value(), "Content-Security-Policy");
  const auto script = sources(policy, "script-src");
  const std::set<std::string> got(script.begin(), script.end());
  const std::set<std::string> want = {
      "'self'",
      sha256_source("export const a = 1;\n"),
      sha256_source("export const b = 2;\n"),
      sha256_source("{\"@context\":\"https://schema.org\",\"name\":\"Solmarek\"}"),
      sha256_source("window.analyticsReady = location.hostname === 'solmarek.example';"),
  };
  EXPECT_EQ(got, want);
  EXPECT_EQ(script.size(), want.size());
  // On this page style-src carries no nonce source at all.
  EXPECT_EQ(sources(policy, "style-src"), (std::vector<std::string>{"'self'", "'unsafe-inline'"}));
  EXPECT_EQ(sources(policy, "default-src"), (std::vector<std::string>{"'self'"}));
  EXPECT_EQ(sources(policy, "connect-src"),
            (std::vector<std::string>{"'self'", "ipc:", "ipc://localhost", "https:", "wss:"}));
  EXPECT_EQ(sources(policy, "img-src"), (std::vector<std::string>{"'self'", "data:", "blob:", "https:"}));
  EXPECT_EQ(sources(policy, "font-src"), (std::vector<std::string>{"'self'", "data:"}));
  EXPECT_EQ(r.value().body.find("__QUILLON"), std::string::npos);
}

TEST(ContentPolicy, ScriptsAndStylesCarryNoPolicyHeader) {
  for (const char* path : {"/assets/index-AbC123.js", "/assets/index-XyZ789.css", "/assets/empty-Ww22.png"}) {
    auto r = fixture_server().serve(path);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(header(r.value(), "Content-Security-Policy"), "") << path;
  }
}

// about.html holds two style-nonce placeholders. Each response must replace both with nonces
// listed in its own style-src, and one set spanning both requests shows no nonce repeats, within a
// response or between them.
TEST(ContentPolicy, EveryStylePlaceholderGetsAFreshNonceInThatResponse) {
  std::set<std::string> seen;
  for (int request = 0; request < 2; ++request) {
    auto r = fixture_server().serve("/about.html");
    ASSERT_TRUE(r.ok());
    const std::string& body = r.value().body;
    EXPECT_EQ(body.find("__QUILLON_STYLE_NONCE__"), std::string::npos);
    // Collects the digits of every nonce attribute in order; the [0-9]+ pattern also checks that
    // nonces are written in decimal.
    std::regex nonce_attr("nonce=\"([0-9]+)\"");
    std::vector<std::string> nonces;
    for (auto it = std::sregex_iterator(body.begin(), body.end(), nonce_attr); it != std::sregex_iterator();
         ++it)
      nonces.push_back((*it)[1]);
    ASSERT_EQ(nonces.size(), 2u);
    const auto style = sources(header(r.value(), "Content-Security-Policy"), "style-src");
    for (const auto& n : nonces) {
      EXPECT_NE(std::find(style.begin(), style.end(), "'nonce-" + n + "'"), style.end());
      EXPECT_TRUE(seen.insert(n).second) << "nonce reused: " << n;
    }
    // 'self' must stay first in style-src, ahead of the added nonces.
    EXPECT_EQ(style[0], "'self'");
  }
}

// The injected generator returns 0 on its first call and UINT64_MAX afterwards, so both ends of
// the range appear: 'nonce-0' and 'nonce-18446744073709551615', which is 2^64 − 1 in full decimal
// with no sign or exponent. Nonces follow 'unsafe-inline' in placeholder order.
TEST(ContentPolicy, NoncesAreDecimalUnsigned64BitNumbers) {
  std::uint64_t next = 0;
  Server server(client_package(), configured_policy("https://x.example", "ipc://localhost"),
                [&next] { return next++ == 0 ? 0ull : UINT64_MAX; });
  auto r = server.serve("/about.html");
  ASSERT_TRUE(r.ok());
  const auto style = sources(header(r.value(), "Content-Security-Policy"), "style-src");
  EXPECT_EQ(style, (std::vector<std::string>{"'self'", "'unsafe-inline'", "'nonce-0'",
                                             "'nonce-18446744073709551615'"}));
}

// apply_policy on its own: a script nonce placeholder is replaced in the body, and its nonce joins
// script-src between 'self' and the given digests.
TEST(ContentPolicy, ScriptNoncePlaceholdersJoinScriptSrc) {
  Policy policy = configured_policy("https://x.example", "ipc://localhost");
  const std::string_view digest = "'sha256-abc'";
  auto page =
      apply_policy(policy, "<script nonce=\"__QUILLON_SCRIPT_NONCE__\" src=\"https://cdn/x.js\"></script>",
                   std::span<const std::string_view>(&digest, 1), {}, [] { return 42ull; });
  EXPECT_EQ(page.body, "<script nonce=\"42\" src=\"https://cdn/x.js\"></script>");
  EXPECT_EQ(sources(page.header, "script-src"),
            (std::vector<std::string>{"'self'", "'nonce-42'", "'sha256-abc'"}));
}

// A plain-http service origin is listed by name in connect-src, together with its ws: twin, and in
// img-src, since the https: and wss: schemes do not cover it. Without a page, format_policy gives
// script-src no sources.
TEST(ContentPolicy, APlainHttpServiceOriginIsAdmittedWhereTheClientNeedsIt) {
  const auto header_text = format_policy(configured_policy("http://127.0.0.1:8080", "ipc://localhost"));
  auto connect = sources(header_text, "connect-src");
  EXPECT_NE(std::find(connect.begin(), connect.end(), "http://127.0.0.1:8080"), connect.end());
  EXPECT_NE(std::find(connect.begin(), connect.end(), "ws://127.0.0.1:8080"), connect.end());
  auto img = sources(header_text, "img-src");
  EXPECT_NE(std::find(img.begin(), img.end(), "http://127.0.0.1:8080"), img.end());
  EXPECT_EQ(sources(header_text, "script-src"), std::vector<std::string>{});
  EXPECT_EQ(sources(header_text, "default-src"), (std::vector<std::string>{"'self'"}));
  // An https origin is already covered by https: and wss:.
  EXPECT_EQ(format_policy(configured_policy("https://solmarek.example", "ipc://localhost"))
                .find("solmarek.example"),
            std::string::npos);
}

// Only inline script bodies count. Tag matching ignores case, scripts with src are skipped,
// <scripts> is not a script tag, and a quoted '>' inside an attribute does not end the tag. An
// unterminated trailing <script> is dropped.
TEST(HtmlScripts, FindsInlineScriptsOnly) {
  const auto scripts = inline_scripts(
      "<SCRIPT>a()</SCRIPT><script src=x.js></script><script type=module src=\"/y.js\">"
      "</script><scripts>no</scripts><script data-x='>'>b()</script><script>");
  EXPECT_EQ(scripts, (std::vector<std::string_view>{"a()", "b()"}));
}
