// The update facility's work, platform-free: the check against the endpoints, the download with its
// events, verification and installer recognition. Runs on worker threads; it holds no shared state.
#pragma once

#include <atomic>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core/update/http.h"
#include "core/update/installer.h"
#include "core/update/installer_arguments.h"
#include "core/update/manifest.h"

namespace solmarek {

struct UpdateConfig {
  std::vector<std::string> endpoints;
  std::string public_key;  // Base64 of the minisign public key file
  InstallMode mode = InstallMode::Passive;
  std::string current_version;
  std::vector<std::string> targets;  // platform keys, as "linux-x86_64"
  TargetSystem system = TargetSystem::Linux;
};

// The update settings a build compiles in: its endpoint, signing key and version, passive installs, and the
// platform key of `system` ("windows-x86_64" or "linux-x86_64").
UpdateConfig compiled_update_config(std::string endpoint, std::string public_key, std::string version,
                                    TargetSystem system);

// The longest limit a page may give for one update request.
inline constexpr long kMaxTimeoutMs = 60L * 60 * 1000;

struct CheckOptions {
  Headers headers;
  std::optional<long> timeout_ms;
  std::optional<std::string> proxy;
  std::optional<std::string> target;
  bool allow_downgrades = false;
};

struct RequestOptions {
  Headers headers;
  std::optional<long> timeout_ms;
};

// Reads the optional arguments of plugin:updater|check (and of the download commands).
Result<CheckOptions> parse_check_options(const nlohmann::json& args);
Result<RequestOptions> parse_request_options(const nlohmann::json& args);

struct FoundUpdate {
  std::string current_version;
  std::string version;
  std::optional<std::string> date;
  std::optional<std::string> body;
  nlohmann::json raw;
  std::string url;
  std::string signature;
};

// The record sent to the page for a found update kept under `rid`.
nlohmann::json found_update_record(const FoundUpdate& update, std::uint32_t rid);

std::string user_agent(const std::string& version);

// Nothing when no newer release exists (or the endpoint answered 204).
Result<std::optional<FoundUpdate>> check_for_update(const UpdateConfig& config, const CheckOptions& options,
                                                    HttpClient& http);

using DownloadEvent = std::function<void(const nlohmann::json& event)>;

// Downloads into memory, sending Started (with the first chunk), Progress per chunk and Finished. When
// `stop` is given and becomes true, the transfer ends at the next chunk with an error.
Result<std::vector<std::uint8_t>> download_update(const FoundUpdate& update, const RequestOptions& options,
                                                  const std::string& version, HttpClient& http,
                                                  const DownloadEvent& on_event,
                                                  const std::atomic<bool>* stop = nullptr);

// Signature first, then the installer inside; nothing unverified comes out.
Result<Installer> verify_download(const UpdateConfig& config, const FoundUpdate& update,
                                  std::span<const std::uint8_t> bytes);

}  // namespace solmarek
