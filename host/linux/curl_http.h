// The update facility's HTTP client on Linux: libcurl, one easy handle per request.
#pragma once

#include "core/update/http.h"

namespace solmarek::linux_host {

class CurlHttpClient final : public HttpClient {
 public:
  Result<HttpResponse> get(const HttpRequest& request, const ChunkHandler& on_chunk) override;
};

}  // namespace solmarek::linux_host
