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

bool is_user_agent(const std::string& name) {
  return name.size() == 10 &&
         CompareStringOrdinal(utf8_to_wide(name).c_str(), -1, L"User-Agent", -1, TRUE) == CSTR_EQUAL;
}

struct IeProxyConfig : WINHTTP_CURRENT_USER_IE_PROXY_CONFIG {
  IeProxyConfig() : WINHTTP_CURRENT_USER_IE_PROXY_CONFIG{} {}
  ~IeProxyConfig() {
    for (LPWSTR text : {lpszAutoConfigUrl, lpszProxy, lpszProxyBypass})
      if (text) GlobalFree(text);
  }
  IeProxyConfig(const IeProxyConfig&) = delete;
  IeProxyConfig& operator=(const IeProxyConfig&) = delete;
};

struct ProxyInfo : WINHTTP_PROXY_INFO {
  ProxyInfo() : WINHTTP_PROXY_INFO{} {}
  ~ProxyInfo() {
    for (LPWSTR text : {lpszProxy, lpszProxyBypass})
      if (text) GlobalFree(text);
  }
  ProxyInfo(const ProxyInfo&) = delete;
  ProxyInfo& operator=(const ProxyInfo&) = delete;
};

// How a session reaches `url`: a named proxy (with its bypass list), no proxy, or WinHTTP's default.
struct ProxyChoice {
  DWORD access = WINHTTP_ACCESS_TYPE_DEFAULT_PROXY;
  std::wstring proxy, bypass;
};

// The proxy of the user's system settings for `url`, as the browser finds it: automatic detection or a
// configuration script first, then the fixed proxy with its bypass list. Without a user setting WinHTTP's
// own default stays. The choice is made before the session opens, since a session's proxy is fixed then.
ProxyChoice system_proxy(const std::wstring& agent, const std::wstring& url) {
  ProxyChoice choice;
  IeProxyConfig ie;
  if (!WinHttpGetIEProxyConfigForCurrentUser(&ie)) return choice;
  if (ie.fAutoDetect || ie.lpszAutoConfigUrl) {
    WINHTTP_AUTOPROXY_OPTIONS options{};
    if (ie.lpszAutoConfigUrl) {
      options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
      options.lpszAutoConfigUrl = ie.lpszAutoConfigUrl;
    }
    if (ie.fAutoDetect) {
      options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
      options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    options.fAutoLogonIfChallenged = TRUE;
    Internet lookup(WinHttpOpen(agent.empty() ? nullptr : agent.c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY,
                                WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    ProxyInfo found;
    if (lookup && WinHttpGetProxyForUrl(lookup.get(), url.c_str(), &options, &found)) {
      choice.access = found.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && found.lpszProxy
                          ? WINHTTP_ACCESS_TYPE_NAMED_PROXY
                          : WINHTTP_ACCESS_TYPE_NO_PROXY;
      if (found.lpszProxy) choice.proxy = found.lpszProxy;
      if (found.lpszProxyBypass) choice.bypass = found.lpszProxyBypass;
      return choice;
    }
    // No script found or it could not run: the fixed settings below, as browsers do.
  }
  if (ie.lpszProxy) {
    choice.access = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
    choice.proxy = ie.lpszProxy;
    if (ie.lpszProxyBypass) choice.bypass = ie.lpszProxyBypass;
  }
  return choice;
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

  // The request names its agent; it is WinHTTP's agent, not a second header beside it.
  std::wstring agent;
  for (const auto& [name, value] : request.headers)
    if (is_user_agent(name)) agent = utf8_to_wide(value);
  // A proxy named by the call wins; otherwise the system's settings apply, as they do for the page.
  ProxyChoice proxy;
  if (request.proxy) {
    proxy.access = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
    proxy.proxy = utf8_to_wide(*request.proxy);
  } else {
    proxy = system_proxy(agent, url);
  }
  const bool named = proxy.access == WINHTTP_ACCESS_TYPE_NAMED_PROXY;
  Internet session(
      WinHttpOpen(agent.empty() ? nullptr : agent.c_str(), proxy.access,
                  named ? proxy.proxy.c_str() : WINHTTP_NO_PROXY_NAME,
                  named && !proxy.bypass.empty() ? proxy.bypass.c_str() : WINHTTP_NO_PROXY_BYPASS, 0));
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
    if (is_user_agent(name)) continue;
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
