// Signature verification of an update file: bench_verify FILE SIGNATURE_FILE PUBLIC_KEY_FILE ROUNDS
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "core/base64.h"
#include "core/update/minisign.h"

namespace {
// Reads the whole file as raw bytes into one string; a file that cannot be opened gives an empty
// string.
std::string read(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: bench_verify FILE SIGNATURE_FILE PUBLIC_KEY_FILE ROUNDS\n");
    return 2;
  }
  const std::string file = read(argv[1]);
  // The signature and key files hold raw bytes, while verify_update_signature takes them as Base64
  // text, so both are encoded once here, outside the timed loop.
  const std::string sig = solmarek::base64_encode(read(argv[2]));
  const std::string pub = solmarek::base64_encode(read(argv[3]));
  const int rounds = std::stoi(argv[4]);
  const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) {
    auto r = solmarek::verify_update_signature(pub, sig, data);
    if (!r) {
      std::fprintf(stderr, "verification failed: %s\n", r.error().c_str());
      return 1;
    }
  }
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  // Prints the mean milliseconds per verification; every round must succeed or the run ends with
  // status 1.
  std::printf("%.3f\n", ms / rounds);
}
