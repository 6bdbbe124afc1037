#include <map>
#include <utility>
#include <vector>

#include "logger/logger.h"
#include "msg/command_handlers.h"

namespace msg {
namespace {

using HandlerKey = std::pair<std::string, std::string>;

struct Row {
  std::string owner;
  CommandHandler handler;
};

std::map<HandlerKey, std::vector<Row>>& registered() {
  static std::map<HandlerKey, std::vector<Row>> handlers;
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

bool RegisterCommandHandler(const std::string& owner, const std::string& module, const std::string& submodule,
                            CommandHandler handler) {
  auto& rows = registered()[{module, submodule}];
  for (const auto& row : rows) {
    if (row.owner != owner) continue;
    LOG_ERROR("Command rows installed twice, refused:", owner, module + submodule);
    return false;
  }
  rows.push_back({owner, std::move(handler)});
  return true;
}

bool HasCommandRows(const std::string& module, const std::string& submodule) {
  if (module == "/_routing") return true;
  if (module == "/_system" && (submodule == "/_default" || submodule == "/_ui")) return true;
  return registered().contains({module, submodule});
}

void RunCommandHandler(const UiEventParsed& event) {
  runBuiltIn(event);
  auto it = registered().find({event.Module, event.Submodule});
  if (it == registered().end()) return;
  for (const auto& row : it->second) row.handler(event);
}

}  // namespace msg
