// The HTTP client the update facility needs; the platform provides it (libcurl on Linux).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"

namespace solmarek {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string url;
  Headers headers;
  std::optional<long> timeout_ms;
  std::optional<std::string> proxy;
};

struct HttpResponse {
  long status = 0;
  std::string reason;  // the reason phrase, as "Not Found"
  std::optional<std::uint64_t> content_length;
  std::string body;  // empty when the body went to a chunk handler
};

// Gets each chunk of the body as it arrives, after the status is known; false stops the transfer.
using ChunkHandler = std::function<bool(const HttpResponse& head, std::span<const std::uint8_t> chunk)>;

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // A connection failure is an error; any HTTP status is a response.
  virtual Result<HttpResponse> get(const HttpRequest& request, const ChunkHandler& on_chunk) = 0;
};

// "404 Not Found"; the standard reason phrase when the server sent none.
std::string status_text(long status, const std::string& reason);

}  // namespace solmarek
