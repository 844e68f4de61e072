/*
 * Checks the command bridge end to end: a Bridge fixture registers the process facility and the
 * application commands on one CommandRegistry, grants the main window's permissions, then feeds
 * raw JSON messages to dispatch and collects the single reply. An in-memory protector seals by
 * prefixing the label, so the key-protection paths (trimming, base64 checks, label mismatch,
 * non-text output) give predictable errors without a system keystore. The cases cover malformed
 * calls, permission refusals, encrypt/decrypt round trips and the "message (0xXXXXXXXX)" detail
 * format.
 */
#include <gtest/gtest.h>

#include "core/host_commands.h"

using namespace solmarek;

namespace {

// An in-memory protector that seals with the label, so label mismatches and damage are visible.
class LabelledProtector : public Protector {
 public:
  // Output is the label bytes, one zero byte, then the data; for example, label "L" and data "ab"
  // give 'L', 0, 'a', 'b'.
  Result<Bytes> protect(std::span<const std::uint8_t> data, std::string_view entropy) override {
    Bytes out(entropy.begin(), entropy.end());
    out.push_back(0);
    out.insert(out.end(), data.begin(), data.end());
    return out;
  }
  // Fails unless the blob is longer than the label, starts with it and has the zero separator
  // right after. An empty blob always fails here, which is how an empty ciphertext reaches the
  // "The data is invalid. (0x0000000D)" case; 13 is the code passed in.
  Result<Bytes> unprotect(std::span<const std::uint8_t> blob, std::string_view entropy) override {
    if (blob.size() <= entropy.size() || !std::equal(entropy.begin(), entropy.end(), blob.begin()) ||
        blob[entropy.size()] != 0)
      return Error{error_details("The data is invalid.", 13)};
    return Bytes(blob.begin() + static_cast<std::ptrdiff_t>(entropy.size()) + 1, blob.end());
  }
};

// Records each URL it receives and always reports success.
class RecordingOpener : public ExternalOpener {
 public:
  std::vector<std::string> opened;
  bool open(std::string_view url) override {
    opened.emplace_back(url);
    return true;
  }
};

// Owns every object the registered commands point to, so the registry must not outlive it.
struct Bridge {
  CommandRegistry registry;
  LabelledProtector protector;
  RecordingOpener opener;
  int exits = 0, restarts = 0;
  Bridge() {
    // The restart callback bumps the counter and returns true; the exit callback only counts
    // calls. "1.8.0" is the text that plugin:app|version answers with.
    register_process_facility(registry, {[this] { return ++restarts > 0; }, [this](int) { ++exits; }},
                              "1.8.0");
    register_application_commands(registry, protector, opener);
    grant_main_window_permissions(registry);
  }
  // Starts from a failed "no reply" outcome and counts callbacks, so a dispatch that replies zero
  // times or twice is caught rather than passing silently.
  CommandOutcome call(std::string_view message) {
    CommandOutcome out{false, "no reply"};
    int replies = 0;
    registry.dispatch(message, CallContext{}, [&](CommandOutcome o) {
      out = std::move(o);
      ++replies;
    });
    EXPECT_EQ(replies, 1) << message;
    return out;
  }
};

}  // namespace

TEST(Bridge, MalformedCallsGetTheBridgesOwnError) {
  Bridge b;
  struct Case {
    const char* message;
    const char* error_start;
  } cases[] = {
      {"", "Некорректный вызов команды"},
      {"not json", "Некорректный вызов команды"},
      {"[1,2]", "Некорректный вызов команды"},
      {"{}", "Некорректный вызов команды"},
      {R"({"cmd": 5})", "Некорректный вызов команды"},
      {R"({"cmd": "secure_encrypt", "args": [1]})", "Некорректный вызов команды"},
      {R"({"cmd": "nope"})", "Неизвестная команда: nope"},
      {R"({"cmd": "secure_encrypt"})", "Некорректный вызов команды: аргумент «plaintext»"},
      {R"({"cmd": "secure_encrypt", "args": {"plaintext": 5}})",
       "Некорректный вызов команды: аргумент «plaintext»"},
      {R"({"cmd": "secure_decrypt", "args": {"ciphertext": null}})",
       "Некорректный вызов команды: аргумент «ciphertext»"},
      {R"({"cmd": "open_external", "args": {"url": ["http://x"]}})",
       "Некорректный вызов команды: аргумент «url»"},
  };
  for (const auto& c : cases) {
    auto out = b.call(c.message);
    EXPECT_FALSE(out.ok) << c.message;
    ASSERT_TRUE(out.value.is_string()) << c.message;
    // rfind at position 0 acts as a starts-with check, since some errors append detail after the
    // expected prefix.
    EXPECT_EQ(out.value.get<std::string>().rfind(c.error_start, 0), 0u) << out.value;
  }
}

// Exit is registered but not granted, so dispatch refuses it and its callback never runs (exits
// stays 0). Restart is granted and runs exactly once.
TEST(Bridge, ExitIsRegisteredButNotGrantedRestartIs) {
  Bridge b;
  auto exit = b.call(R"({"cmd": "plugin:process|exit", "args": {"code": 3}})");
  EXPECT_FALSE(exit.ok);
  EXPECT_EQ(exit.value, "Команда не разрешена для этого окна: plugin:process|exit");
  EXPECT_EQ(b.exits, 0);
  EXPECT_TRUE(b.call(R"({"cmd": "plugin:process|restart"})").ok);
  EXPECT_EQ(b.restarts, 1);
  auto version = b.call(R"({"cmd": "plugin:app|version"})");
  EXPECT_TRUE(version.ok);
  EXPECT_EQ(version.value, "1.8.0");
}

// Includes the empty string and text padded with NBSP: trimming applies only to the incoming
// ciphertext, never to the decrypted plaintext.
TEST(KeyProtection, RoundTripsTextIncludingNonAscii) {
  Bridge b;
  for (const char* text :
       {"", "a", "{\"kty\":\"EC\",\"d\":\"x\"}", "Привет, мир 🌍", "\u00A0 spaced \u00A0"}) {
    auto enc = b.call(Json{{"cmd", "secure_encrypt"}, {"args", {{"plaintext", text}}}}.dump());
    ASSERT_TRUE(enc.ok);
    auto dec = b.call(Json{{"cmd", "secure_decrypt"}, {"args", {{"ciphertext", enc.value}}}}.dump());
    ASSERT_TRUE(dec.ok) << dec.value;
    EXPECT_EQ(dec.value, text);
  }
}

// The first two cases show that ASCII and Unicode white space around the ciphertext is trimmed.
// Dropping the padding, appending '*' or leaving stray bits ("Zh==") fail base64. Empty or blank
// input decodes to no bytes and fails at the protector.
TEST(KeyProtection, DecryptErrors) {
  LabelledProtector p;
  const std::string good = secure_encrypt(p, "secret").value();
  struct Case {
    std::string ciphertext;
    std::string error;
  } cases[] = {
      {" \r\n" + good + "\n\t ", ""},
      {"\u3000" + good + "\u2028", ""},
      {good.substr(0, good.find('=')), "Повреждённый зашифрованный блок (не base64)"},
      {good + "*", "Повреждённый зашифрованный блок (не base64)"},
      {"Zh==", "Повреждённый зашифрованный блок (не base64)"},
      {"", "DPAPI decrypt: The data is invalid. (0x0000000D)"},
      {"   ", "DPAPI decrypt: The data is invalid. (0x0000000D)"},
  };
  for (const auto& c : cases) {
    auto r = secure_decrypt(p, c.ciphertext);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(r.value(), "secret");
    } else {
      ASSERT_FALSE(r.ok()) << c.ciphertext;
      EXPECT_EQ(r.error(), c.error) << c.ciphertext;
    }
  }
}

// A blob sealed under another label fails in the protector. Bytes that are not UTF-8 decrypt fine
// but are then rejected as not text.
TEST(KeyProtection, BlobUnderAnotherLabelAndNonTextFail) {
  LabelledProtector p;
  const auto other = secure_encrypt(p, "secret", "Solmarek Quillon Beta e2ee-key2");
  EXPECT_EQ(secure_decrypt(p, other.value()).error(), "DPAPI decrypt: The data is invalid. (0x0000000D)");
  const auto binary = secure_encrypt(p, "\xFF\xFE");
  EXPECT_EQ(secure_decrypt(p, binary.value()).error(), "Расшифрованные данные не являются текстом");
  EXPECT_EQ(kEntropyLabel.size(), 31u);
}

// The code always takes eight upper-case hex digits (0xd becomes 0x0000000D); with an empty
// message only the code remains.
TEST(KeyProtection, DetailsCarryTheCodeAsEightUpperCaseHexDigits) {
  EXPECT_EQ(error_details("Key not valid for use in specified state.", 0x8009000B),
            "Key not valid for use in specified state. (0x8009000B)");
  EXPECT_EQ(error_details("", 0xd), "0x0000000D");
}
