// The update facility's HTTP client on Windows: WinHTTP, one session and request per call, through the
// proxy that the user's system settings give (automatic detection, a configuration script, or a fixed
// proxy), as the user's browser goes. The User-Agent is the one the request carries.
#pragma once

#include "core/update/http.h"

namespace solmarek::windows_host {

class WinHttpClient final : public HttpClient {
 public:
  Result<HttpResponse> get(const HttpRequest& request, const ChunkHandler& on_chunk) override;
};

}  // namespace solmarek::windows_host
