#include <map>
#include <utility>
#include <vector>

#include "msg/command_handlers.h"

namespace msg {
namespace {

using HandlerKey = std::pair<std::string, std::string>;

std::map<HandlerKey, std::vector<CommandHandler>>& registered() {
  static std::map<HandlerKey, std::vector<CommandHandler>> handlers;
  return handlers;
}

void runBuiltIn(const UiEventParsed& event) {
  if (event.Module == "/_system") {
    if (event.Submodule == "/_default") return HandleSystemDefault(event);
    if (event.Submodule == "/_ui") return HandleSystemUi(event);
  } else if (event.Module == "/_routing") {
    return HandleRouting(event);
  }
}

}  // namespace

void RegisterCommandHandler(const std::string& module, const std::string& submodule, CommandHandler handler) {
  registered()[{module, submodule}].push_back(std::move(handler));
}

void RunCommandHandler(const UiEventParsed& event) {
  runBuiltIn(event);
  auto it = registered().find({event.Module, event.Submodule});
  if (it == registered().end()) return;
  for (const auto& handler : it->second) handler(event);
}

}  // namespace msg
