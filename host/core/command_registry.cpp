/*
 * Stores named handlers with their access level and checks each page call in a fixed order before
 * running one: a JSON object, a text "cmd", a known name, a grant for facility commands, then an
 * argument object.
 */
#include "core/command_registry.h"

namespace solmarek {

void CommandRegistry::add(std::string name, Access access, Handler handler) {
  // Adding a name again replaces its earlier entry.
  commands_[std::move(name)] = Entry{access, std::move(handler)};
}

void CommandRegistry::dispatch(std::string_view message, const CallContext& ctx, Reply reply) const {
  dispatch(Json::parse(message, nullptr, /*allow_exceptions=*/false), ctx, std::move(reply));
}

void CommandRegistry::dispatch(const Json& call, const CallContext& ctx, Reply reply) const {
  if (call.is_discarded() || !call.is_object()) {
    return reply(CommandOutcome::failure("Некорректный вызов команды: ожидается JSON-объект"));
  }
  const auto cmd = call.find("cmd");
  if (cmd == call.end() || !cmd->is_string()) {
    return reply(CommandOutcome::failure("Некорректный вызов команды: нет имени команды"));
  }
  const std::string& name = cmd->get_ref<const std::string&>();
  const auto it = commands_.find(name);
  if (it == commands_.end()) return reply(CommandOutcome::failure("Неизвестная команда: " + name));
  if (it->second.access == Access::Facility && !granted_.contains(name)) {
    return reply(CommandOutcome::failure("Команда не разрешена для этого окна: " + name));
  }
  Json args = Json::object();
  // A missing or null "args" becomes an empty object, so handlers always receive an object.
  if (const auto a = call.find("args"); a != call.end() && !a->is_null()) {
    if (!a->is_object())
      return reply(CommandOutcome::failure("Некорректный вызов команды: аргументы не объект"));
    args = *a;
  }
  // Every earlier failure path answers once itself; from here the handler owns the reply.
  it->second.handler(args, ctx, std::move(reply));
}

const std::string* text_argument(const Json& args, std::string_view name) {
  const auto it = args.find(name);
  if (it == args.end() || !it->is_string()) return nullptr;
  // The pointer refers into `args` and is valid only while that JSON value lives.
  return &it->get_ref<const std::string&>();
}

std::string missing_text_argument(std::string_view name) {
  return "Некорректный вызов команды: аргумент «" + std::string(name) +
         "» отсутствует или не является текстом";
}

// Any shape other than an object with an unsigned integer "__quillonChannel", such as a negative,
// fractional or text id, gives nothing.
std::optional<std::uint64_t> channel_argument(const Json& args, std::string_view name) {
  const auto it = args.find(name);
  if (it == args.end() || !it->is_object()) return std::nullopt;
  const auto id = it->find("__quillonChannel");
  if (id == it->end() || !id->is_number_unsigned()) return std::nullopt;
  return id->get<std::uint64_t>();
}

}  // namespace solmarek
