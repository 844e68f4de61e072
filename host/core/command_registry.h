// The host command bridge, platform side: named commands with a JSON argument object, answered with a
// JSON result or a text error, and the window's permission set for facility commands.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace solmarek {

using Json = nlohmann::json;

struct CommandOutcome {
  bool ok;
  Json value;  // the result, or the error text
  static CommandOutcome success(Json v) { return {true, std::move(v)}; }
  static CommandOutcome failure(std::string message) { return {false, Json(std::move(message))}; }
};

// A callback channel created by the page: sends an ordered stream of JSON messages to its handler.
using ChannelSender = std::function<void(std::uint64_t channel, const Json& message)>;

struct CallContext {
  ChannelSender send_to_channel;
};

// Handlers answer exactly once through `reply`, now or later on the main thread.
using Reply = std::function<void(CommandOutcome)>;
using Handler = std::function<void(const Json& args, const CallContext& ctx, Reply reply)>;

enum class Access {
  Application,  // application commands: every page of the private origin may call them
  Facility,     // facility commands: only when the window's permission set grants them
};

class CommandRegistry {
 public:
  void add(std::string name, Access access, Handler handler);
  void grant(std::string name) { granted_.insert(std::move(name)); }

  // Parses one message of the page ({"cmd": text, "args": object}) and runs the command.
  void dispatch(std::string_view message, const CallContext& ctx, Reply reply) const;
  void dispatch(const Json& call, const CallContext& ctx, Reply reply) const;

 private:
  struct Entry {
    Access access;
    Handler handler;
  };
  std::map<std::string, Entry, std::less<>> commands_;
  std::set<std::string, std::less<>> granted_;
};

// Argument helpers: the bridge's own errors for calls that do not match a command's arguments.
const std::string* text_argument(const Json& args, std::string_view name);
std::string missing_text_argument(std::string_view name);

// The callback channel handle a page passes as an argument: {"__quillonChannel": id}.
std::optional<std::uint64_t> channel_argument(const Json& args, std::string_view name);

}  // namespace solmarek
