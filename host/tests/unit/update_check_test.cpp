// The check and download flow over real HTTP: libcurl against a small server on loopback.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "core/update/updater.h"
#include "linux/curl_http.h"

using namespace solmarek;
using solmarek::linux_host::CurlHttpClient;

namespace {

// Answers each connection with the response the test's handler builds from the request text.
class LoopbackServer {
 public:
  // Binds loopback port 0 so the system picks a free port, reads the chosen port back with
  // getsockname, then starts the accept thread.
  explicit LoopbackServer(std::function<std::string(const std::string& request)> handler)
      : handler_(std::move(handler)) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Backlog of 8. listen runs before the constructor returns, so a client can connect at once
    // even before the thread reaches accept.
    listen(fd_, 8);
    thread_ = std::thread([this] { serve(); });
  }
  // Setting stop_ first and then shutting the socket down makes a blocked accept return an error,
  // so serve exits and join does not hang.
  ~LoopbackServer() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Returns a copy taken under the mutex because the serve thread appends concurrently.
  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  // One request per connection: it reads until the blank line ending the headers without waiting
  // for any body, records the raw text, sends the handler's reply and closes. Closing marks the
  // end of the body when the reply has no Content-Length.
  void serve() {
    while (!stop_) {
      const int client = accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      std::string request;
      char buf[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = recv(client, buf, sizeof buf, 0);
        // A closed or failed connection ends the read with whatever arrived, possibly an empty
        // request.
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
      }
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
      }
      const std::string response = handler_(request);
      // MSG_NOSIGNAL keeps a client that already hung up from raising SIGPIPE in the test process.
      send(client, response.data(), response.size(), MSG_NOSIGNAL);
      close(client);
    }
  }

  std::function<std::string(const std::string&)> handler_;
  int fd_ = -1;
  int port_ = 0;
  // Atomic because the destructor writes it from the test thread while serve reads it.
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
};

// Every reply closes the connection. With length false, Content-Length is left out, so the body
// ends only when the server closes the socket, as the download test without a length needs.
std::string reply(int status, const std::string& reason, const std::string& body, bool length = true) {
  std::string r = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nConnection: close\r\n";
  if (length) r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return r + "\r\n" + body;
}

// A manifest for the given version with notes, a publish date and a single linux-x86_64 entry; the
// check tests never fetch its url.
std::string manifest(const std::string& version) {
  return R"({"version":")" + version +
         R"(","notes":"Новое","pub_date":"2026-07-19T12:00:00Z","platforms":{"linux-x86_64":{"url":"http://127.0.0.1:1/i","signature":"c2ln"}}})";
}

// Current version 1.8.0 and the single target linux-x86_64. A manifest at 1.8.0 or lower therefore
// reports no update, and one listing only other platforms fails.
UpdateConfig config_for(std::vector<std::string> endpoints) {
  UpdateConfig c;
  c.endpoints = std::move(endpoints);
  c.current_version = "1.8.0";
  c.targets = {"linux-x86_64"};
  return c;
}

// A port nothing listens on: bound, then closed.
std::string unreachable() {
  // The system picks the port at bind. Closing without listening frees it, so a connect there is
  // expected to be refused.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/quillon-updater.json";
}

// tls_redirect_server.py: an HTTPS server whose redirects point at `target` (or at itself for /same).
class TlsRedirectServer {
 public:
  // Runs the Python script in a child with its stdout on a pipe. The child prints its port and CA
  // file path once it listens, and the parent reads them. If pipe, fork or exec fails, ca_file_
  // stays empty, which the test checks before using the server.
  explicit TlsRedirectServer(const std::string& target) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], 1);
      close(out[0]);
      execlp("python3", "python3", SOLMAREK_TESTS_DIR "/unit/tls_redirect_server.py", target.c_str(),
             nullptr);
      // Reached only if exec fails; _exit skips the atexit handlers and stdio buffers copied from
      // the parent.
      _exit(127);
    }
    close(out[1]);
    FILE* in = fdopen(out[0], "r");
    char ca[4096] = {};
    // %4095s leaves room for the terminator in the 4096-byte buffer.
    if (std::fscanf(in, "%d %4095s", &port_, ca) == 2) ca_file_ = ca;  // waits until it listens
    std::fclose(in);
  }
  // SIGTERM stops the child and waitpid reaps it, so no zombie outlives the test.
  ~TlsRedirectServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  std::string url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
  }
  const std::string& ca_file() const { return ca_file_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string ca_file_;
};

}  // namespace

// An https address redirected to http must not produce a 200, and the plain server must see no
// request at all. A redirect that stays on https (/same) still succeeds, and an http address may
// hop to another http server.
TEST(UpdateCheck, ARedirectFromHttpsNeverFallsBackToHttp) {
  LoopbackServer plain([](const std::string&) { return reply(200, "OK", manifest("2.0.0")); });
  TlsRedirectServer tls(plain.url("/quillon-updater.json"));
  ASSERT_FALSE(tls.ca_file().empty()) << "the HTTPS server did not start";
  CurlHttpClient http(tls.ca_file());
  auto weaker = http.get({tls.url("/quillon-updater.json"), {}, 15000, {}}, nullptr);
  EXPECT_FALSE(weaker.ok() && weaker.value().status == 200) << "followed an https address to http";
  EXPECT_TRUE(plain.requests().empty());
  auto same = http.get({tls.url("/same"), {}, 15000, {}}, nullptr);
  ASSERT_TRUE(same.ok()) << same.error();
  EXPECT_EQ(same.value().body, "final");
  // An http address may still be redirected to http or https.
  LoopbackServer hop([&](const std::string&) {
    return "HTTP/1.1 302 Found\r\nLocation: " + plain.url("/m") + "\r\nContent-Length: 0\r\n\r\n";
  });
  auto plain_hop = http.get({hop.url("/m"), {}, 15000, {}}, nullptr);
  ASSERT_TRUE(plain_hop.ok()) << plain_hop.error();
  EXPECT_EQ(plain_hop.value().status, 200);
}

// Each case runs its own server with a canned reply, checked against current version 1.8.0. Newer
// versions, including the prerelease 1.8.1-beta.1, count as found; equal, older and 204 answers
// mean no update. Error statuses fail even with a valid manifest, as do non-JSON, a bad version
// and no linux-x86_64 entry.
TEST(UpdateCheck, AnswersOfTheEndpoint) {
  struct Case {
    std::string response;
    enum { None, Found, Fails } outcome;
  } cases[] = {
      {reply(200, "OK", manifest("1.9.0")), Case::Found},
      {reply(200, "OK", manifest("1.8.0")), Case::None},
      {reply(200, "OK", manifest("1.7.9")), Case::None},
      {reply(200, "OK", manifest("1.8.1-beta.1")), Case::Found},
      {reply(204, "No Content", ""), Case::None},
      {reply(404, "Not Found", "{}"), Case::Fails},
      {reply(500, "Internal Server Error", manifest("9.0.0")), Case::Fails},
      {reply(200, "OK", "<html>not json</html>"), Case::Fails},
      {reply(200, "OK", R"({"version":"nope"})"), Case::Fails},
      {reply(200, "OK", R"({"version":"9.0.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})"),
       Case::Fails},
  };
  for (const auto& c : cases) {
    // The handler captures the case by reference; the server is destroyed at the end of each
    // iteration, before c moves on.
    LoopbackServer server([&](const std::string&) { return c.response; });
    CurlHttpClient http;
    auto r = check_for_update(config_for({server.url("/quillon-updater.json")}), {}, http);
    switch (c.outcome) {
      case Case::None:
        ASSERT_TRUE(r.ok()) << r.error();
        EXPECT_FALSE(r.value().has_value()) << c.response;
        break;
      case Case::Found:
        ASSERT_TRUE(r.ok()) << r.error();
        ASSERT_TRUE(r.value().has_value()) << c.response;
        EXPECT_EQ(r.value()->current_version, "1.8.0");
        // body carries the manifest's notes text.
        EXPECT_EQ(r.value()->body, "Новое");
        break;
      case Case::Fails:
        EXPECT_FALSE(r.ok()) << c.response;
        break;
    }
  }
  CurlHttpClient http;
  // A refused connection is an error, not an empty result.
  EXPECT_FALSE(check_for_update(config_for({unreachable()}), {}, http).ok());
}

// The first two endpoints, one refused and one answering 503, are passed over in order, and the
// third answers. The found record carries the given rid, the manifest's date and the raw manifest
// JSON.
TEST(UpdateCheck, EndpointsInOrderHeadersAndTheFoundRecord) {
  LoopbackServer bad([](const std::string&) { return reply(503, "Service Unavailable", ""); });
  LoopbackServer good([](const std::string&) { return reply(200, "OK", manifest("2.0.0")); });
  CurlHttpClient http;
  CheckOptions options;
  options.headers = {{"X-Trace", "1"}};
  options.timeout_ms = 15000;
  auto r = check_for_update(config_for({unreachable(), bad.url("/m"), good.url("/m")}), options, http);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_TRUE(r.value());
  const auto record = found_update_record(*r.value(), 7);
  EXPECT_EQ(record["rid"], 7);
  EXPECT_EQ(record["version"], "2.0.0");
  EXPECT_EQ(record["currentVersion"], "1.8.0");
  EXPECT_EQ(record["date"], "2026-07-19T12:00:00Z");
  EXPECT_EQ(record["rawJson"]["platforms"]["linux-x86_64"]["signature"], "c2ln");
  // Sent by default: Accept application/json and a User-Agent naming the current version,
  // alongside the caller's own header.
  const auto request = good.requests().at(0);
  EXPECT_NE(request.find("Accept: application/json\r\n"), std::string::npos) << request;
  EXPECT_NE(request.find("User-Agent: solmarek-quillon-updater/1.8.0\r\n"), std::string::npos) << request;
  EXPECT_NE(request.find("X-Trace: 1\r\n"), std::string::npos);

  // A caller header named "accept" in lower case replaces the default Accept, so header names
  // match regardless of case. at(1) is the second request good received.
  options.headers = {{"accept", "application/vnd.custom"}};
  ASSERT_TRUE(check_for_update(config_for({good.url("/m")}), options, http).ok());
  const auto custom = good.requests().at(1);
  EXPECT_EQ(custom.find("Accept: application/json"), std::string::npos) << custom;

  // allowDowngrades makes an older manifest (1.0.0 against 1.8.0) count as found.
  auto downgrade = parse_check_options({{"allowDowngrades", true}});
  LoopbackServer older([](const std::string&) { return reply(200, "OK", manifest("1.0.0")); });
  auto r2 = check_for_update(config_for({older.url("/m")}), downgrade.value(), http);
  ASSERT_TRUE(r2.ok());
  EXPECT_TRUE(r2.value().has_value());
}

// Options from the page are validated. headers must be an object whose names and values contain no
// CR or LF. timeout must be a whole number of milliseconds from 1 to 3600000: 15000.0 passes,
// while 15000.5 and 0.5 fail. allowDowngrades must be a boolean, and proxy may not be a number.
TEST(UpdateCheck, OptionsFromThePageAreChecked) {
  EXPECT_TRUE(parse_check_options(nlohmann::json::object()).ok());
  EXPECT_TRUE(parse_check_options({{"headers", {{"A", "b"}}}, {"timeout", 15000}}).ok());
  for (const auto& bad :
       {nlohmann::json{{"headers", "x"}}, nlohmann::json{{"headers", {{"A\r\nB", "c"}}}},
        nlohmann::json{{"headers", {{"A", "b\nInjected: 1"}}}}, nlohmann::json{{"timeout", "1"}},
        nlohmann::json{{"timeout", -5}}, nlohmann::json{{"timeout", 0}}, nlohmann::json{{"timeout", 0.5}},
        nlohmann::json{{"timeout", 1e300}}, nlohmann::json{{"timeout", 18446744073709551615ull}},
        nlohmann::json{{"timeout", 3600001}}, nlohmann::json{{"timeout", 15000.5}},
        nlohmann::json{{"allowDowngrades", 1}}, nlohmann::json{{"proxy", 5}}}) {
    EXPECT_FALSE(parse_check_options(bad).ok()) << bad;
  }
  // parse_request_options reports a bad timeout with this exact message.
  EXPECT_EQ(parse_request_options({{"timeout", 0}}).error(),
            "timeout: ожидается целое число миллисекунд от 1 до 3600000");
  EXPECT_EQ(parse_check_options({{"timeout", 3600000}}).value().timeout_ms, 3600000);
  EXPECT_EQ(parse_check_options({{"timeout", 15000.0}}).value().timeout_ms, 15000);
}

// Downloads a 300000-byte payload from one server that sends Content-Length and one that does not.
// Events run Started, one or more Progress entries whose chunkLength values sum to the payload
// size, then Finished. Started's contentLength is the header value or null. A 404 fails with the
// status and reason in the message and emits no event, not even Started.
TEST(UpdateDownload, EventsAndStatus) {
  const std::string payload(300000, 'p');
  LoopbackServer with_length([&](const std::string&) { return reply(200, "OK", payload); });
  LoopbackServer without_length([&](const std::string&) { return reply(200, "OK", payload, false); });
  LoopbackServer missing([](const std::string&) { return reply(404, "Not Found", "nope"); });
  for (auto* server : {&with_length, &without_length}) {
    FoundUpdate update{"1.8.0", "2.0.0", {}, {}, {}, server->url("/i"), "s"};
    CurlHttpClient http;
    std::vector<nlohmann::json> events;
    auto r =
        download_update(update, {}, "1.8.0", http, [&](const nlohmann::json& e) { events.push_back(e); });
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value().size(), payload.size());
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front()["event"], "Started");
    EXPECT_EQ(events.back()["event"], "Finished");
    std::uint64_t sum = 0;
    // Indexes 1 through size − 2 skip the Started and Finished events.
    for (std::size_t i = 1; i + 1 < events.size(); ++i) {
      EXPECT_EQ(events[i]["event"], "Progress");
      sum += events[i]["data"]["chunkLength"].get<std::uint64_t>();
    }
    EXPECT_EQ(sum, payload.size());
    if (server == &with_length) {
      EXPECT_EQ(events.front()["data"]["contentLength"], payload.size());
    } else {
      EXPECT_TRUE(events.front()["data"]["contentLength"].is_null());
    }
    EXPECT_NE(server->requests().at(0).find("Accept: application/octet-stream\r\n"), std::string::npos);
  }
  FoundUpdate update{"1.8.0", "2.0.0", {}, {}, {}, missing.url("/i"), "s"};
  CurlHttpClient http;
  std::vector<nlohmann::json> events;
  auto r = download_update(update, {}, "1.8.0", http, [&](const nlohmann::json& e) { events.push_back(e); });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Download request failed with status: 404 Not Found");
  EXPECT_TRUE(events.empty());
}
