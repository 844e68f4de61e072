#include "windows/winhttp_client.h"

#include <windows.h>

#include <winhttp.h>

#include <memory>

#include "windows/windows_error.h"

namespace solmarek::windows_host {
namespace {

struct InternetDeleter {
  void operator()(HINTERNET h) const { WinHttpCloseHandle(h); }
};
using Internet = std::unique_ptr<void, InternetDeleter>;

// WinHTTP's own codes (12001–12192) have their texts in winhttp.dll, not in the system table.
Error winhttp_error(const char* what, DWORD code = GetLastError()) {
  return Error{std::string(what) + ": " + windows_error_details(code, GetModuleHandleW(L"winhttp.dll"))};
}

std::optional<std::wstring> query_text(HINTERNET request, DWORD what) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
  std::wstring text(size / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size,
                           WINHTTP_NO_HEADER_INDEX))
    return std::nullopt;
  text.resize(size / sizeof(wchar_t));
  return text;
}

}  // namespace

Result<HttpResponse> WinHttpClient::get(const HttpRequest& request, const ChunkHandler& on_chunk) {
  const std::wstring url = utf8_to_wide(request.url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof(parts);
  parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength =
      static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) return winhttp_error("invalid address");
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
    return Error{"only http and https addresses can be fetched"};
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (path.empty()) path = L"/";

  const std::wstring agent = utf8_to_wide(user_agent_);
  const std::wstring proxy = request.proxy ? utf8_to_wide(*request.proxy) : std::wstring();
  Internet session(WinHttpOpen(
      agent.c_str(), request.proxy ? WINHTTP_ACCESS_TYPE_NAMED_PROXY : WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
      request.proxy ? proxy.c_str() : WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return winhttp_error("cannot start an HTTP request");
  if (request.timeout_ms) {
    const int ms = static_cast<int>(*request.timeout_ms);
    WinHttpSetTimeouts(session.get(), ms, ms, ms, ms);
  }
  Internet connection(WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
  if (!connection) return winhttp_error("cannot connect");
  Internet req(WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                  WINHTTP_DEFAULT_ACCEPT_TYPES,
                                  parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
  if (!req) return winhttp_error("cannot open the request");
  // An update must never be fetched over a weaker scheme than it was asked for.
  DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_DISALLOW_HTTPS_TO_HTTP;
  WinHttpSetOption(req.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof(policy));
  DWORD max_redirects = 5;
  WinHttpSetOption(req.get(), WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &max_redirects,
                   sizeof(max_redirects));

  std::wstring headers;
  for (const auto& [name, value] : request.headers) {
    if (name.find_first_of("\r\n") != std::string::npos || value.find_first_of("\r\n") != std::string::npos)
      return Error{"invalid request header"};
    headers += utf8_to_wide(name) + L": " + utf8_to_wide(value) + L"\r\n";
  }
  if (!WinHttpSendRequest(req.get(), headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                          headers.empty() ? 0 : static_cast<DWORD>(-1), WINHTTP_NO_REQUEST_DATA, 0, 0, 0))
    return winhttp_error("the request failed");
  if (!WinHttpReceiveResponse(req.get(), nullptr)) return winhttp_error("no response");

  HttpResponse response;
  DWORD status = 0;
  DWORD size = sizeof(status);
  if (!WinHttpQueryHeaders(req.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
    return winhttp_error("no status");
  response.status = static_cast<long>(status);
  if (auto reason = query_text(req.get(), WINHTTP_QUERY_STATUS_TEXT)) response.reason = wide_to_utf8(*reason);
  if (auto length = query_text(req.get(), WINHTTP_QUERY_CONTENT_LENGTH)) {
    try {
      response.content_length = std::stoull(wide_to_utf8(*length));
    } catch (...) {
      response.content_length.reset();
    }
  }

  std::string buffer(64 * 1024, '\0');
  for (;;) {
    DWORD read = 0;
    if (!WinHttpReadData(req.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read))
      return winhttp_error("the transfer failed");
    if (read == 0) break;
    if (on_chunk) {
      if (!on_chunk(response, std::span<const std::uint8_t>(
                                  reinterpret_cast<const std::uint8_t*>(buffer.data()), read)))
        return response;
    } else {
      // A manifest is small; a body past this size is not one.
      if (response.body.size() + read > 16u * 1024 * 1024) return Error{"the response is too large"};
      response.body.append(buffer.data(), read);
    }
  }
  return response;
}

}  // namespace solmarek::windows_host
