/*
 * Performs one HTTP GET per call with libcurl, passing the body either to a caller's chunk handler
 * or into an in-memory buffer. get() sets up a fresh easy handle and points both callbacks at a
 * Transfer on its stack. on_header records the reason and Content-Length for each status line.
 * on_body records the status at the first body chunk, then forwards or buffers the data. A
 * callback that returns 0 aborts the transfer, and get() uses Transfer::stopped to tell that
 * deliberate stop from a network failure.
 */
#include "linux/curl_http.h"

#include <curl/curl.h>
#include <strings.h>

#include <memory>
#include <mutex>

namespace solmarek::linux_host {
namespace {

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// Per-request state shared by both callbacks through the HEADERDATA and WRITEDATA pointers.
struct Transfer {
  CURL* curl;
  const ChunkHandler* on_chunk;
  HttpResponse response;
  bool head_done = false;
  bool stopped = false;
};

// Status and reason come from the status line; a redirect's headers are replaced by the final ones.
std::size_t on_header(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string line(data, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  // Each status line, including those of redirect hops, resets reason and length so only the final
  // response's values remain. The reason is everything after the second space, so "HTTP/1.1 404
  // Not Found" gives "Not Found".
  if (line.rfind("HTTP/", 0) == 0) {
    t->response.reason.clear();
    t->response.content_length.reset();
    const auto first = line.find(' ');
    const auto second = first == std::string::npos ? std::string::npos : line.find(' ', first + 1);
    if (second != std::string::npos) t->response.reason = line.substr(second + 1);
  } else if (line.size() > 15 && strncasecmp(line.c_str(), "content-length:", 15) == 0) {
    try {
      t->response.content_length = std::stoull(line.substr(15));
    } catch (...) {
      t->response.content_length.reset();
    }
  }
  return size * n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t total = size * n;
  // The status is read at the first body chunk, after the final headers, so the handler already
  // sees it.
  if (!t->head_done) {
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &t->response.status);
    t->head_done = true;
  }
  if (t->on_chunk && *t->on_chunk) {
    if (!(*t->on_chunk)(t->response,
                        std::span<const std::uint8_t>(reinterpret_cast<std::uint8_t*>(data), total))) {
      t->stopped = true;
      // Returning 0 makes libcurl fail with CURLE_WRITE_ERROR, which get() accepts when stopped is
      // set.
      return 0;
    }
  } else {
    // A manifest is small; a body past this size is not one.
    if (t->response.body.size() + total > 16u * 1024 * 1024) {
      t->stopped = true;
      return 0;
    }
    t->response.body.append(data, total);
  }
  return total;
}

}  // namespace

Result<HttpResponse> CurlHttpClient::get(const HttpRequest& request, const ChunkHandler& on_chunk) {
  static std::once_flag init;
  // curl_global_init is not thread-safe, so it runs once per process even when requests start on
  // several worker threads.
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  if (!curl) return Error{"cannot start an HTTP request"};
  std::unique_ptr<curl_slist, ListDeleter> headers;
  for (const auto& [name, value] : request.headers) {
    const std::string line = name + ": " + value;
    curl_slist* next = curl_slist_append(headers.get(), line.c_str());
    if (!next) return Error{"cannot build the request headers"};
    // Without the release, reset would free the list that next still begins with or points into.
    headers.release();
    headers.reset(next);
  }
  Transfer t{curl.get(), &on_chunk, {}};
  curl_easy_setopt(curl.get(), CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects never lower the scheme: an https address is followed only to https.
  const bool secure = strncasecmp(request.url.c_str(), "https:", 6) == 0;
  curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
  if (!ca_file_.empty()) curl_easy_setopt(curl.get(), CURLOPT_CAINFO, ca_file_.c_str());
  // Keeps libcurl from using signals for timeouts, which multithreaded callers require.
  curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &t);
  if (request.timeout_ms) curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, *request.timeout_ms);
  if (request.proxy) curl_easy_setopt(curl.get(), CURLOPT_PROXY, request.proxy->c_str());
  const CURLcode rc = curl_easy_perform(curl.get());
  if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && t.stopped)) return Error{curl_easy_strerror(rc)};
  // Read again because a response with no body never reaches on_body.
  curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &t.response.status);
  // A stop under a chunk handler is the handler's choice and returns the response as it stands; a
  // stop without one can only be the 16 MiB limit.
  if (t.stopped && !on_chunk) return Error{"the response is too large"};
  return t.response;
}

}  // namespace solmarek::linux_host
