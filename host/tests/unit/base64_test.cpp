#include "core/base64.h"

#include <gtest/gtest.h>

#include "core/utf8.h"

using namespace solmarek;

TEST(Base64, EncodesWithPadding) {
  EXPECT_EQ(base64_encode(std::string_view("")), "");
  EXPECT_EQ(base64_encode(std::string_view("f")), "Zg==");
  EXPECT_EQ(base64_encode(std::string_view("fo")), "Zm8=");
  EXPECT_EQ(base64_encode(std::string_view("foo")), "Zm9v");
  EXPECT_EQ(base64_encode(std::string_view("\xff\xfe\xfd\xfc")), "//79/A==");
}

TEST(Base64, DecodesOnlyCanonicalText) {
  struct Case {
    const char* text;
    bool ok;
    const char* bytes;
  } cases[] = {
      {"", true, ""},
      {"Zg==", true, "f"},
      {"Zm8=", true, "fo"},
      {"Zm9vYmFy", true, "foobar"},
      {"Zg", false, nullptr},        // missing padding
      {"Zg=", false, nullptr},       // short padding
      {"Zh==", false, nullptr},      // stray bits in the last character
      {"Zm9=", false, nullptr},      // stray bits with one '='
      {"Zm9v!A==", false, nullptr},  // outside the alphabet
      {"Zm 9v", false, nullptr},     // inner white space
      {"Zg==Zg==", false, nullptr},  // padding in the middle
      {"=Zg=", false, nullptr},
      {"Z===", false, nullptr},
      {"Zm9v-_==", false, nullptr},  // URL-safe alphabet is not accepted
  };
  for (const auto& c : cases) {
    auto out = base64_decode(c.text);
    EXPECT_EQ(out.has_value(), c.ok) << c.text;
    if (c.ok && out) {
      EXPECT_EQ(std::string(out->begin(), out->end()), c.bytes) << c.text;
    }
  }
}

TEST(Utf8, TrimsUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_unicode_space(" \t\r\nZg==\n "), "Zg==");
  EXPECT_EQ(trim_unicode_space("\u00A0\u2003Zg==\u3000\u2029"), "Zg==");
  EXPECT_EQ(trim_unicode_space("\u200BZg=="), "\u200BZg==");  // zero-width space is not white space
  EXPECT_EQ(trim_unicode_space("   "), "");
}

TEST(Utf8, ReplacesInvalidSequences) {
  EXPECT_TRUE(is_valid_utf8("привет"));
  EXPECT_FALSE(is_valid_utf8("\xC3"));
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // a surrogate
  EXPECT_EQ(replace_invalid_utf8("a\xFF"
                                 "b"),
            "a\uFFFD"
            "b");
  EXPECT_EQ(replace_invalid_utf8("\xE2\x82"), "\uFFFD");  // a truncated sequence is one replacement
  EXPECT_EQ(replace_invalid_utf8("\xC0\xAF"), "\uFFFD\uFFFD");
}
