// The update facility's WinHTTP client under Wine against a loopback peer: the request's User-Agent is
// sent once, and the user's system proxy settings (a fixed proxy, a configuration script) are followed.
#include <windows.h>
#include <winsock2.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "core/update/updater.h"
#include "windows/winhttp_client.h"

using namespace solmarek;
using namespace solmarek::windows_host;

namespace {

// An HTTP peer on 127.0.0.1: records the head of every request and answers it from `answer`, one
// connection at a time.
class LoopbackPeer {
 public:
  explicit LoopbackPeer(std::function<std::string(const std::string& head)> answer)
      : answer_(std::move(answer)) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    int size = sizeof(address);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
    listen(listener_, 8);
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackPeer() {
    stopping_ = true;
    // A connection of our own wakes the accepting thread.
    SOCKET wake = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(port_));
    connect(wake, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    thread_.join();
    closesocket(wake);
    closesocket(listener_);
    WSACleanup();
  }
  int port() const { return port_; }
  std::vector<std::string> heads() {
    std::lock_guard lock(mutex_);
    return heads_;
  }

 private:
  void serve() {
    for (;;) {
      SOCKET client = accept(listener_, nullptr, nullptr);
      if (stopping_ || client == INVALID_SOCKET) {
        if (client != INVALID_SOCKET) closesocket(client);
        return;
      }
      std::string head;
      char buffer[4096];
      while (head.find("\r\n\r\n") == std::string::npos) {
        const int got = recv(client, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        head.append(buffer, got);
      }
      {
        std::lock_guard lock(mutex_);
        heads_.push_back(head);
      }
      const std::string reply = answer_(head);
      send(client, reply.data(), static_cast<int>(reply.size()), 0);
      shutdown(client, SD_SEND);
      while (recv(client, buffer, sizeof buffer, 0) > 0) {
      }
      closesocket(client);
    }
  }

  std::function<std::string(const std::string&)> answer_;
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<std::string> heads_;
  std::thread thread_;
};

std::string response(int status, const std::string& reason, const std::string& body = {},
                     const std::string& type = "application/json") {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: " + type +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// The header lines of a request head named `name` (any case).
std::vector<std::string> header_lines(const std::string& head, const std::string& name) {
  std::vector<std::string> found;
  std::istringstream lines(head);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > name.size() && line[name.size()] == ':' &&
        _strnicmp(line.c_str(), name.c_str(), name.size()) == 0)
      found.push_back(line.substr(line.find_first_not_of(' ', name.size() + 1)));
  }
  return found;
}

// The user's proxy settings as the system keeps them (Internet Options, "LAN settings"): a fixed proxy,
// a configuration script's address, or neither (direct). Removed again when the test ends.
class SystemProxySetting {
 public:
  static constexpr DWORD kDirect = 1, kFixedProxy = 2, kScript = 4;
  SystemProxySetting(DWORD flags, const std::string& proxy, const std::string& script_url) {
    std::vector<BYTE> blob;
    auto put_dword = [&](DWORD v) {
      const auto* p = reinterpret_cast<const BYTE*>(&v);
      blob.insert(blob.end(), p, p + sizeof(v));
    };
    auto put_text = [&](const std::string& text) {
      put_dword(static_cast<DWORD>(text.size()));
      blob.insert(blob.end(), text.begin(), text.end());
    };
    put_dword(0x46);  // the format's version
    put_dword(1);     // a change counter
    put_dword(flags);
    put_text(proxy);
    put_text("");  // bypass list
    put_text(script_url);
    put_dword(0);  // last detection time and padding
    put_dword(0);
    put_dword(0);
    put_dword(0);
    put_dword(0);
    RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key_, nullptr);
    RegSetValueExW(key_, L"DefaultConnectionSettings", 0, REG_BINARY, blob.data(),
                   static_cast<DWORD>(blob.size()));
  }
  ~SystemProxySetting() {
    RegDeleteValueW(key_, L"DefaultConnectionSettings");
    RegCloseKey(key_);
  }

 private:
  static constexpr const wchar_t* kKey =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
  HKEY key_ = nullptr;
};

HttpRequest update_request(const std::string& url) {
  return HttpRequest{url, {{"Accept", "application/json"}, {"User-Agent", user_agent("1.8.0")}}, 15000, {}};
}

TEST(WinHttpClient, SendsTheRequestsOwnUserAgentOnce) {
  SystemProxySetting direct(SystemProxySetting::kDirect, "", "");
  LoopbackPeer peer([](const std::string&) { return response(204, "No Content"); });
  WinHttpClient client;
  auto got =
      client.get(update_request("http://127.0.0.1:" + std::to_string(peer.port()) + "/m.json"), nullptr);
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(got.value().status, 204);
  ASSERT_EQ(peer.heads().size(), 1u);
  EXPECT_EQ(header_lines(peer.heads()[0], "User-Agent"), std::vector<std::string>{user_agent("1.8.0")});
}

TEST(WinHttpClient, FollowsTheUsersProxySettingsAndTheirConfigurationScript) {
  // The update host does not exist: only a proxy can answer for it.
  const std::string target = "http://updates.solmarek.invalid/quillon-updater.json";
  LoopbackPeer proxy([](const std::string&) { return response(200, "OK", R"({"version":"1.8.0"})"); });
  const std::string address = "127.0.0.1:" + std::to_string(proxy.port());
  LoopbackPeer script([&](const std::string&) {
    return response(200, "OK", "function FindProxyForURL(url, host) { return \"PROXY " + address + "\"; }",
                    "application/x-ns-proxy-autoconfig");
  });
  const std::string script_url = "http://127.0.0.1:" + std::to_string(script.port()) + "/proxy.pac";

  struct Case {
    const char* name;
    DWORD flags;
    std::string proxy, script;
  };
  for (const Case& c : {Case{"fixed proxy", SystemProxySetting::kFixedProxy, address, ""},
                        Case{"configuration script", SystemProxySetting::kScript, "", script_url}}) {
    SystemProxySetting setting(c.flags | SystemProxySetting::kDirect, c.proxy, c.script);
    const std::size_t before = proxy.heads().size();
    WinHttpClient client;
    auto got = client.get(update_request(target), nullptr);
    ASSERT_TRUE(got.ok()) << c.name << ": " << got.error();
    EXPECT_EQ(got.value().body, R"({"version":"1.8.0"})") << c.name;
    ASSERT_EQ(proxy.heads().size(), before + 1) << c.name;
    // A request through a proxy names the whole address (Wine writes the default port into it).
    const std::string head = proxy.heads().back();
    EXPECT_TRUE(head.starts_with("GET http://updates.solmarek.invalid")) << head;
    EXPECT_NE(head.find("/quillon-updater.json HTTP/1.1\r\n"), std::string::npos) << head;
  }
}

}  // namespace
