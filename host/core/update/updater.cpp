/*
 * Runs the update check, download and verification for the service, and reads page-given options.
 * check_for_update tries endpoints in order until one yields a valid manifest, then compares
 * versions and picks the platform entry. download_update streams the installer URL into memory
 * with progress events and size and stop limits. verify_download checks the minisign signature and
 * then recognises the installer. The options parsers refuse bad input with a text error.
 */
#include "core/update/updater.h"

#include <algorithm>
#include <cctype>

#include "core/update/minisign.h"

namespace solmarek {

// The result has one endpoint, passive mode, and a single target chosen from the system:
// "windows-x86_64" or "linux-x86_64".
UpdateConfig compiled_update_config(std::string endpoint, std::string public_key, std::string version,
                                    TargetSystem system) {
  UpdateConfig c;
  c.endpoints = {std::move(endpoint)};
  c.public_key = std::move(public_key);
  c.mode = InstallMode::Passive;
  c.current_version = std::move(version);
  c.targets = {system == TargetSystem::Windows ? "windows-x86_64" : "linux-x86_64"};
  c.system = system;
  return c;
}
namespace {

// Names compare ASCII-case-insensitively, so a page's "accept" counts as Accept and stops the
// default from being added.
bool has_header(const Headers& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) {
    return h.first.size() == name.size() &&
           std::equal(h.first.begin(), h.first.end(), name.begin(), [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) ==
                    std::tolower(static_cast<unsigned char>(b));
           });
  });
}

// Accepts an object of name to text or an array of [name, value] pairs; absent or null gives an
// empty list. Only the array form can repeat a name.
Result<Headers> parse_headers(const nlohmann::json& args) {
  Headers out;
  const auto it = args.find("headers");
  if (it == args.end() || it->is_null()) return out;
  if (it->is_object()) {
    for (const auto& [k, v] : it->items()) {
      if (!v.is_string()) return Error{"headers: the value of " + k + " is not a text"};
      out.emplace_back(k, v.get<std::string>());
    }
  } else if (it->is_array()) {
    for (const auto& pair : *it) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
        return Error{"headers: a list of name and value pairs is expected"};
      out.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
  } else {
    return Error{"headers: a list of name and value pairs is expected"};
  }
  // A header name or value with a line break would let a page add request lines of its own.
  for (const auto& [k, v] : out) {
    if (k.empty() || k.find_first_of("\r\n:") != std::string::npos ||
        v.find_first_of("\r\n") != std::string::npos)
      return Error{"headers: invalid header " + k};
  }
  return out;
}

// A page-given limit is a whole, positive number of milliseconds up to an hour; anything else (zero,
// negative, fractional, huge or not a number) is refused rather than passed to the HTTP client.
Result<std::optional<long>> parse_timeout(const nlohmann::json& args) {
  const auto it = args.find("timeout");
  if (it == args.end() || it->is_null()) return std::optional<long>{};
  const Error refused{"timeout: ожидается целое число миллисекунд от 1 до " + std::to_string(kMaxTimeoutMs)};
  // Each JSON number kind is checked separately: 1500 and 1500.0 pass, while 0, -5 and 1500.5 are
  // refused.
  if (it->is_number_unsigned()) {
    const auto ms = it->get<std::uint64_t>();
    if (ms < 1 || ms > static_cast<std::uint64_t>(kMaxTimeoutMs)) return refused;
    return std::optional<long>(static_cast<long>(ms));
  }
  if (it->is_number_integer()) {
    const auto ms = it->get<std::int64_t>();
    if (ms < 1 || ms > kMaxTimeoutMs) return refused;
    return std::optional<long>(static_cast<long>(ms));
  }
  if (it->is_number_float()) {
    const double ms = it->get<double>();
    // The negated range test also refuses NaN, and the range check precedes the integer test so
    // the cast to long stays in range.
    if (!(ms >= 1 && ms <= static_cast<double>(kMaxTimeoutMs)) ||
        ms != static_cast<double>(static_cast<long>(ms)))
      return refused;
    return std::optional<long>(static_cast<long>(ms));
  }
  return refused;
}

}  // namespace

std::string status_text(long status, const std::string& reason) {
  // A reason from the server wins; otherwise the table supplies one, and an unlisted code gives
  // the bare number, for example "418".
  if (!reason.empty()) return std::to_string(status) + " " + reason;
  static const std::pair<long, const char*> kReasons[] = {{200, "OK"},
                                                          {204, "No Content"},
                                                          {301, "Moved Permanently"},
                                                          {302, "Found"},
                                                          {400, "Bad Request"},
                                                          {401, "Unauthorized"},
                                                          {403, "Forbidden"},
                                                          {404, "Not Found"},
                                                          {410, "Gone"},
                                                          {429, "Too Many Requests"},
                                                          {500, "Internal Server Error"},
                                                          {502, "Bad Gateway"},
                                                          {503, "Service Unavailable"},
                                                          {504, "Gateway Timeout"}};
  for (const auto& [code, text] : kReasons) {
    if (code == status) return std::to_string(status) + " " + text;
  }
  return std::to_string(status);
}

Result<CheckOptions> parse_check_options(const nlohmann::json& args) {
  CheckOptions o;
  auto headers = parse_headers(args);
  if (!headers) return Error{headers.error()};
  o.headers = std::move(headers.value());
  auto timeout = parse_timeout(args);
  if (!timeout) return Error{timeout.error()};
  o.timeout_ms = timeout.value();
  // Both are optional texts; null counts as absent, and any other type is refused.
  for (const char* key : {"proxy", "target"}) {
    const auto it = args.find(key);
    if (it == args.end() || it->is_null()) continue;
    if (!it->is_string()) return Error{std::string(key) + ": a text is expected"};
    (std::string_view(key) == "proxy" ? o.proxy : o.target) = it->get<std::string>();
  }
  if (const auto it = args.find("allowDowngrades"); it != args.end() && !it->is_null()) {
    if (!it->is_boolean()) return Error{"allowDowngrades: a flag is expected"};
    o.allow_downgrades = it->get<bool>();
  }
  return o;
}

Result<RequestOptions> parse_request_options(const nlohmann::json& args) {
  auto headers = parse_headers(args);
  if (!headers) return Error{headers.error()};
  auto timeout = parse_timeout(args);
  if (!timeout) return Error{timeout.error()};
  return RequestOptions{std::move(headers.value()), timeout.value()};
}

std::string user_agent(const std::string& version) { return "solmarek-quillon-updater/" + version; }

// A missing date or notes becomes JSON null rather than an absent key.
nlohmann::json found_update_record(const FoundUpdate& u, std::uint32_t rid) {
  return {{"rid", rid},
          {"currentVersion", u.current_version},
          {"version", u.version},
          {"date", u.date ? nlohmann::json(*u.date) : nlohmann::json(nullptr)},
          {"body", u.body ? nlohmann::json(*u.body) : nlohmann::json(nullptr)},
          {"rawJson", u.raw}};
}

Result<std::optional<FoundUpdate>> check_for_update(const UpdateConfig& config, const CheckOptions& options,
                                                    HttpClient& http) {
  // The current version must parse before any request is sent.
  auto current = parse_semver(config.current_version);
  if (!current) return Error{"the package version is not a semantic version"};
  HttpRequest request{{}, options.headers, options.timeout_ms, options.proxy};
  // Accept defaults to JSON only when the page gave none; User-Agent is always appended, even
  // after a page-given one.
  if (!has_header(request.headers, "Accept")) request.headers.emplace_back("Accept", "application/json");
  request.headers.emplace_back("User-Agent", user_agent(config.current_version));

  std::optional<UpdateManifest> manifest;
  std::string last_error = "no update endpoint is configured";
  for (const auto& endpoint : config.endpoints) {
    request.url = endpoint;
    // No chunk callback is passed, so the whole body comes back in the response.
    auto response = http.get(request, nullptr);
    if (!response) {
      last_error = endpoint + ": " + response.error();
      continue;
    }
    const long status = response.value().status;
    // 204 means no update and ends the check at once, without trying the remaining endpoints.
    if (status == 204) return std::optional<FoundUpdate>{};
    // Transport, status and manifest failures move on to the next endpoint; last_error keeps only
    // the latest. For example, a 404 from the first and a timeout from the second report the
    // timeout.
    if (status < 200 || status > 299) {
      last_error = endpoint + ": " + status_text(status, response.value().reason);
      continue;
    }
    auto parsed = parse_update_manifest(response.value().body);
    if (!parsed) {
      last_error = endpoint + ": " + parsed.error();
      continue;
    }
    manifest = std::move(parsed.value());
    break;
  }
  if (!manifest) return Error{"could not fetch a valid update manifest: " + last_error};

  const int order = compare_precedence(manifest->version, *current);
  // With downgrades allowed, any different version counts, lower ones too; an equal version never
  // does.
  const bool newer = options.allow_downgrades ? order != 0 : order > 0;
  if (!newer) return std::optional<FoundUpdate>{};

  // A page-given target replaces the configured list rather than being added to it.
  const std::vector<std::string> targets =
      options.target ? std::vector<std::string>{*options.target} : config.targets;
  auto entry = select_platform(*manifest, targets);
  if (!entry) return Error{entry.error()};
  return std::optional<FoundUpdate>(FoundUpdate{config.current_version, manifest->version_text,
                                                manifest->pub_date, manifest->notes, manifest->raw,
                                                entry.value().url, entry.value().signature});
}

Result<std::vector<std::uint8_t>> download_update(const FoundUpdate& update, const RequestOptions& options,
                                                  const std::string& version, HttpClient& http,
                                                  const DownloadEvent& on_event,
                                                  const std::atomic<bool>* stop) {
  // No proxy is passed for the download, whatever the check used.
  HttpRequest request{update.url, options.headers, options.timeout_ms, std::nullopt};
  if (!has_header(request.headers, "Accept"))
    request.headers.emplace_back("Accept", "application/octet-stream");
  request.headers.emplace_back("User-Agent", user_agent(version));
  std::vector<std::uint8_t> bytes;
  bool started = false, too_big = false, stopped = false;
  // Returning false from the callback asks the client to stop the transfer.
  auto response = http.get(request, [&](const HttpResponse& head, std::span<const std::uint8_t> chunk) {
    if (stop && stop->load()) {
      stopped = true;
      return false;
    }
    // A non-2xx body is neither collected nor announced; its status becomes the error after the
    // request.
    if (head.status < 200 || head.status > 299) return true;  // the status is reported below
    // The limit is checked before appending, so the buffer never grows past kMaxInstallerSize.
    if (bytes.size() + chunk.size() > kMaxInstallerSize) {
      too_big = true;
      return false;
    }
    // Started is sent once, with contentLength or null when the length is unknown.
    if (!started) {
      started = true;
      on_event({{"event", "Started"},
                {"data",
                 {{"contentLength",
                   head.content_length ? nlohmann::json(*head.content_length) : nlohmann::json(nullptr)}}}});
    }
    bytes.insert(bytes.end(), chunk.begin(), chunk.end());
    on_event({{"event", "Progress"}, {"data", {{"chunkLength", chunk.size()}}}});
    return true;
  });
  // The stop and size flags are checked before the response, so their reason is reported whatever
  // get returned.
  if (stopped) return Error{"the update download was stopped"};
  if (too_big) return Error{"the update download is larger than any installer"};
  if (!response) return Error{response.error()};
  const long status = response.value().status;
  if (status < 200 || status > 299) {
    return Error{"Download request failed with status: " + status_text(status, response.value().reason)};
  }
  // Finished follows only a successful status; an empty 2xx body gives Finished without Started.
  on_event({{"event", "Finished"}});
  return bytes;
}

Result<Installer> verify_download(const UpdateConfig& config, const FoundUpdate& update,
                                  std::span<const std::uint8_t> bytes) {
  // The signature is checked over the exact bytes before the installer is recognised.
  if (auto verified = verify_update_signature(config.public_key, update.signature, bytes); !verified) {
    return Error{verified.error()};
  }
  return recognise_installer(bytes, config.system);
}

}  // namespace solmarek
