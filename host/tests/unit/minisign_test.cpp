// Verification against files signed by the real minisign tool.
#include "core/update/minisign.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/base64.h"

using namespace solmarek;
namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes, with no newline translation.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write(const fs::path& p, const std::string& data) { std::ofstream(p, std::ios::binary) << data; }

std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Keys and the signed file are created once per test suite in a folder named after the process id,
// so parallel runs do not share files.
class Minisign : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("solmarek-minisign-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    for (const char* name : {"a", "b"}) {
      // -W generates a key without a password, so signing later needs no prompt.
      const std::string cmd = "minisign -G -W -f -p " + (dir_ / name).string() + ".pub -s " +
                              (dir_ / name).string() + ".key >/dev/null 2>&1";
      // An ASSERT inside SetUpTestSuite stops only the setup itself, so a missing minisign tool
      // surfaces as this message.
      ASSERT_EQ(std::system(cmd.c_str()), 0) << "the minisign tool is needed";
    }
    // The 70000 filler bytes make the signed file larger than one small read buffer.
    write(dir_ / "file", "installer bytes \x01\x02\x03 " + std::string(70000, 'z'));
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  // Signs the file with key `key`; legacy signs over the file itself ("Ed").
  static std::string sign(const char* key, bool legacy,
                          const std::string& comment = "1700000000\tsetup.exe") {
    // Separate output names per key and mode keep a legacy signature from overwriting a prehashed
    // one.
    const fs::path sig = dir_ / (std::string(key) + (legacy ? ".legacy.sig" : ".sig"));
    // The -t argument becomes the trusted comment, which the global signature covers.
    const std::string cmd = "minisign -S " + std::string(legacy ? "-l " : "") + "-s " +
                            (dir_ / key).string() + ".key -m " + (dir_ / "file").string() + " -x " +
                            sig.string() + " -t '" + comment + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return read(sig);
  }
  // Passes the whole .pub file text (comment line plus key line) in base64, the same form
  // verify_update_signature takes.
  static std::string pub(const char* key) { return base64_encode(read(dir_ / (std::string(key) + ".pub"))); }
  static std::string file() { return read(dir_ / "file"); }

  static fs::path dir_;
};
fs::path Minisign::dir_;

}  // namespace

TEST_F(Minisign, PrehashedAndLegacySignaturesVerify) {
  for (bool legacy : {false, true}) {
    const std::string sig = sign("a", legacy);
    EXPECT_NE(sig.find('\n'), std::string::npos);
    auto parsed = parse_minisign_signature(sig);
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    // The default mode signs a hash of the file; -l signs the file itself, so prehashed is false.
    EXPECT_EQ(parsed.value().prehashed, !legacy);
    auto r = verify_update_signature(pub("a"), base64_encode(sig), bytes(file()));
    EXPECT_TRUE(r.ok()) << (legacy ? "Ed: " : "ED: ") << r.error();
  }
  // The key file's comment line carries the key id in hex without leading zeros, so only its key line has a
  // fixed shape: "Ed", the 8-byte key id and the 32-byte public key.
  std::istringstream lines(read(dir_ / "a.pub"));
  std::string comment, key_line;
  std::getline(lines, comment);
  std::getline(lines, key_line);
  EXPECT_EQ(comment.rfind("untrusted comment:", 0), 0u);
  const auto key = base64_decode(key_line);
  ASSERT_TRUE(key.has_value());
  // 42 bytes = 2 for the algorithm "Ed" + 8 for the key id + 32 for the public key.
  EXPECT_EQ(key->size(), 42u);
  EXPECT_EQ(std::string(key->begin(), key->begin() + 2), "Ed");
}

TEST_F(Minisign, TamperingFailsWithTheMatchingText) {
  const std::string sig = sign("a", false);
  std::string flipped_file = file();
  // Flipping one bit anywhere in the file must break the signature.
  flipped_file[flipped_file.size() / 2] ^= 1;
  EXPECT_EQ(verify_update_signature(pub("a"), base64_encode(sig), bytes(flipped_file)).error(),
            "The signature verification failed");

  // Lines: untrusted comment, signature, trusted comment, global signature.
  std::istringstream lines(sig);
  std::vector<std::string> l;
  for (std::string line; std::getline(lines, line);) l.push_back(line);
  ASSERT_EQ(l.size(), 4u);
  auto join = [](std::vector<std::string> v) {
    std::string out;
    for (auto& s : v) out += s + "\n";
    return out;
  };

  auto sig_bytes = *base64_decode(l[1]);
  // The decoded signature line is 2 algorithm bytes + 8 key-id bytes + the 64-byte signature, so
  // byte 20 falls inside the signature proper.
  sig_bytes[20] ^= 0x01;
  auto bad_sig = l;
  bad_sig[1] = base64_encode(sig_bytes);
  EXPECT_EQ(verify_update_signature(pub("a"), base64_encode(join(bad_sig)), bytes(file())).error(),
            "The signature verification failed");

  auto bad_comment = l;
  // The trusted comment is covered by the global signature, so appending one character fails
  // verification.
  bad_comment[2] += "x";
  EXPECT_EQ(verify_update_signature(pub("a"), base64_encode(join(bad_comment)), bytes(file())).error(),
            "The signature verification failed");

  auto bad_untrusted = l;
  // The untrusted comment is not signed, so replacing it still verifies.
  bad_untrusted[0] = "untrusted comment: anything at all";
  EXPECT_TRUE(verify_update_signature(pub("a"), base64_encode(join(bad_untrusted)), bytes(file())).ok());
}

TEST_F(Minisign, AnotherKeyAndMalformedDataAreNamed) {
  const std::string sig = sign("b", false);
  // The key id in the signature differs from the one in key a, which yields this specific text
  // instead of a generic failure.
  EXPECT_EQ(verify_update_signature(pub("a"), base64_encode(sig), bytes(file())).error(),
            "The signature was created with a different key than the one provided");

  std::istringstream lines(sig);
  std::vector<std::string> l;
  for (std::string line; std::getline(lines, line);) l.push_back(line);
  auto alg = *base64_decode(l[1]);
  // Byte 1 is the second character of the algorithm tag; 'X' makes it neither of the known tags.
  alg[1] = 'X';
  const std::string unknown = l[0] + "\n" + base64_encode(alg) + "\n" + l[2] + "\n" + l[3] + "\n";
  EXPECT_EQ(verify_update_signature(pub("b"), base64_encode(unknown), bytes(file())).error(),
            "This signature algorithm is not supported by this implementation");

  struct Case {
    std::string signature_text;
  } malformed[] = {{""},
                   {l[0] + "\n" + l[1] + "\n"},
                   {l[0] + "\n" + l[1].substr(4) + "\n" + l[2] + "\n" + l[3]},
                   {l[0] + "\n" + l[1] + "\ncomment without prefix\n" + l[3]},
                   {l[0] + "\n" + l[1] + "\n" + l[2] + "\n" + l[3] + "AAAA"},
                   {l[0] + "\n!!!!\n" + l[2] + "\n" + l[3]}};
  for (const auto& c : malformed) {
    EXPECT_EQ(verify_update_signature(pub("b"), base64_encode(c.signature_text), bytes(file())).error(),
              "Invalid encoding in minisign data")
        << c.signature_text;
  }
  // These bytes decode but are not UTF-8; the error starts with "The signature " followed by the
  // base64 text as passed in.
  const std::string not_text = base64_encode(std::string("\xFF\xFE\xFD", 3));
  EXPECT_EQ(verify_update_signature(pub("b"), not_text, bytes(file()))
                .error()
                .rfind("The signature " + not_text, 0),
            0u);
  EXPECT_FALSE(verify_update_signature(pub("b"), "not base64!", bytes(file())).ok());
  EXPECT_FALSE(verify_update_signature("short", base64_encode(sig), bytes(file())).ok());
  // "x" decodes to a single byte, too short to be a key, and is reported as an encoding error.
  EXPECT_EQ(
      verify_update_signature(base64_encode(std::string("x")), base64_encode(sig), bytes(file())).error(),
      "Invalid encoding in minisign data");
}
