/*
 * Tests that open_external accepts only absolute http and https addresses, rejecting other schemes
 * with one message and unparsable addresses with another. An accepted address reaches the opener
 * exactly as passed, never normalised, and raw text that the URL parser would quietly clean (tabs,
 * newlines, surrounding or inner spaces, control bytes) is refused outright. Failure of the opener
 * itself gets its own message. A separate test checks parse_absolute_url's lower-casing of scheme
 * and host and its dropping of default ports.
 */
#include "core/open_external.h"

#include <gtest/gtest.h>

#include "core/url.h"

using namespace solmarek;

namespace {

// Records every URL it is given and returns whatever succeed holds, so the failure path can be
// driven.
class RecordingOpener : public ExternalOpener {
 public:
  std::vector<std::string> opened;
  bool succeed = true;
  bool open(std::string_view url) override {
    opened.emplace_back(url);
    return succeed;
  }
};

}  // namespace

TEST(OpenExternal, ChecksTheAddressThenHandsItOverExactlyAsReceived) {
  struct Case {
    const char* url;
    // Empty means the address must be opened; otherwise this is the exact expected error.
    const char* error;  // empty: opened
  } cases[] = {
      {"https://example.com/a?b#c", ""},
      {"HTTPS://Example.COM/", ""},
      {"Http://example.com", ""},
      {"http://127.0.0.1:8080/x", ""},
      {"http://[::1]/", ""},
      {"http:example.com", ""},  // special schemes skip missing slashes
      {"https://пример.рф/", ""},
      {"mailto:user@example.com", "Разрешены только http/https-ссылки"},
      {"ftp://example.com/file", "Разрешены только http/https-ссылки"},
      {"javascript:alert(1)", "Разрешены только http/https-ссылки"},
      {"file:///etc/passwd", "Разрешены только http/https-ссылки"},
      {"solmarek://localhost/", "Разрешены только http/https-ссылки"},
      {"/relative/path", "Некорректная ссылка"},
      {"example.com/page", "Некорректная ссылка"},
      {"", "Некорректная ссылка"},
      {"https://", "Некорректная ссылка"},
      {"https://exa mple.com/", "Некорректная ссылка"},
      {"http://example.com:99999/", "Некорректная ссылка"},
      {"http://example.com:8a/", "Некорректная ссылка"},
      {"http://[::1/", "Некорректная ссылка"},
      {"http://[1:2:3]/", "Некорректная ссылка"},
      {"http://256.1.1.1/", "Некорректная ссылка"},
      {"http://1.2.3.4.5/", "Некорректная ссылка"},
      {"http://exa%00mple.com/", "Некорректная ссылка"},
      {"1http://example.com", "Некорректная ссылка"},
      // The parser would clean these, but the system would get the raw text: refused as sent.
      {"\thttp://x", "Некорректная ссылка"},
      {"ht\ntp://x", "Некорректная ссылка"},
      {"https://exam\rple.com/", "Некорректная ссылка"},
      {"  https://example.com/  ", "Некорректная ссылка"},
      {"https://example.com/a b", "Некорректная ссылка"},
      {"https://example.com/\x7F", "Некорректная ссылка"},
      {"https://example.com/\x01", "Некорректная ссылка"},
  };
  for (const auto& c : cases) {
    // A new opener for each case, so opened holds only this call's URL.
    RecordingOpener opener;
    auto r = open_external(opener, c.url);
    if (*c.error == 0) {
      EXPECT_TRUE(r.ok()) << c.url << ": " << (r.ok() ? "" : r.error());
      ASSERT_EQ(opener.opened.size(), 1u) << c.url;
      EXPECT_EQ(opener.opened[0], c.url);
    } else {
      ASSERT_FALSE(r.ok()) << c.url;
      EXPECT_EQ(r.error(), c.error) << c.url;
      // A refused address must never reach the opener.
      EXPECT_TRUE(opener.opened.empty()) << c.url;
    }
  }
}

// The address passes every check, so the error can only come from the opener returning false.
TEST(OpenExternal, OpenerFailureIsReported) {
  RecordingOpener opener;
  opener.succeed = false;
  auto r = open_external(opener, "https://example.com/");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Не удалось открыть ссылку в браузере");
}

TEST(Url, NormalisesSchemeHostAndDefaultPort) {
  auto u = parse_absolute_url("HTTPS://EXAMPLE.com:443/x");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "https");
  EXPECT_EQ(u->host, "example.com");
  EXPECT_EQ(u->port, "");
  // The default port is dropped even when written with leading zeros ("0080" for http). A
  // hex-looking host such as "0x7f.1" is kept as written.
  EXPECT_EQ(parse_absolute_url("http://a.b:0080/")->port, "");
  EXPECT_EQ(parse_absolute_url("http://0x7f.1/")->host, "0x7f.1");
}
