// Answers a request of the web view for the private origin from the client package.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/content_policy.h"
#include "core/package.h"
#include "core/result.h"

namespace solmarek {

struct Response {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;  // including Content-Type
  std::string body;
};

class Server {
 public:
  Server(const Package& package, Policy policy, RandomU64 random = system_random_u64)
      : package_(package), policy_(std::move(policy)), random_(std::move(random)) {}

  Result<Response> serve(std::string_view raw_path) const;

 private:
  const Package& package_;
  Policy policy_;
  RandomU64 random_;
};

// Brotli-decompresses a packaged file.
Result<std::string> decompress(const PackagedFile& file);

}  // namespace solmarek
