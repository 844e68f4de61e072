// Serve latency for the entry page and the largest packaged file.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "core/serve.h"

using namespace solmarek;

namespace {

// Calls serve `rounds` times, stopping at the first error with its message, and reports the body
// size of the last answer with the median and 95th percentile of the sorted timings; for 300
// rounds these are entries 150 and 285.
void measure(const Server& server, std::string_view path, int rounds) {
  std::vector<double> micros;
  std::size_t bytes = 0;
  for (int i = 0; i < rounds; ++i) {
    const auto start = std::chrono::steady_clock::now();
    auto r = server.serve(path);
    const auto end = std::chrono::steady_clock::now();
    if (!r) {
      std::printf("%.*s: %s\n", static_cast<int>(path.size()), path.data(), r.error().c_str());
      return;
    }
    bytes = r.value().body.size();
    micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  std::sort(micros.begin(), micros.end());
  std::printf("serve %-48.*s %8zu bytes  median %8.1f us  p95 %8.1f us\n", static_cast<int>(path.size()),
              path.data(), bytes, micros[micros.size() / 2], micros[micros.size() * 95 / 100]);
}

}  // namespace

int main() {
  const Package& package = client_package();
  Server server(package, configured_policy(SOLMAREK_SERVICE_ORIGIN, "solmarek-ipc://localhost"));
  // Scans for the largest file by its size field; the strict comparison keeps the earliest of
  // equal sizes, while the totals add up the sizes and compressed lengths of every file.
  const PackagedFile* largest = &package.files[0];
  std::size_t total = 0, compressed = 0;
  for (const auto& f : package.files) {
    if (f.size > largest->size) largest = &f;
    total += f.size;
    compressed += f.compressed.size();
  }
  std::printf("package: %zu files, %zu bytes, %zu compressed\n", package.files.size(), total, compressed);
  measure(server, "/", 300);
  measure(server, largest->path, 100);
}
