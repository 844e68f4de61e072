// The update facility's HTTP client on Windows: WinHTTP, one session and request per call.
#pragma once

#include "core/update/http.h"

namespace solmarek::windows_host {

class WinHttpClient final : public HttpClient {
 public:
  explicit WinHttpClient(std::string user_agent) : user_agent_(std::move(user_agent)) {}
  Result<HttpResponse> get(const HttpRequest& request, const ChunkHandler& on_chunk) override;

 private:
  std::string user_agent_;
};

}  // namespace solmarek::windows_host
