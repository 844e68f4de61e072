// The update facility's HTTP client on Linux: libcurl, one easy handle per request.
#pragma once

#include <string>

#include "core/update/http.h"

namespace solmarek::linux_host {

class CurlHttpClient final : public HttpClient {
 public:
  // `ca_file`: certificates to trust instead of the system's (tests with their own server).
  explicit CurlHttpClient(std::string ca_file = {}) : ca_file_(std::move(ca_file)) {}
  Result<HttpResponse> get(const HttpRequest& request, const ChunkHandler& on_chunk) override;

 private:
  std::string ca_file_;
};

}  // namespace solmarek::linux_host
