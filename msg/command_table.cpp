/*
 * Finds and runs the rows that act on a command. Two maps keyed by module and submodule feed one
 * lookup: the built-in rows and those added through RegisterCommandRows. RunCommandHandler and
 * UiApplicationOnlyRow both go through forEachRow, so the sender check sees the same rows that
 * would run. Several rows may name one para, and then each of them runs.
 */
#include <map>
#include <utility>
#include <vector>

#include "logger/logger.h"
#include "msg/command_handlers.h"

namespace msg {
namespace {

using PairKey = std::pair<std::string, std::string>;

// The owner is kept to recognise a second installation and takes no part in dispatch.
struct OwnedRows {
  std::string owner;
  std::vector<CommandRow> rows;
};

// The service's own rows, the same for every run.
const std::map<PairKey, std::vector<CommandRow>>& builtIn() {
  // Built once, on the first lookup; changes made later to what the row functions return would not
  // be seen.
  static const std::map<PairKey, std::vector<CommandRow>> rows = {
      {{"/_system", "/_default"}, SystemDefaultRows()}, {{"/_system", "/_ui"}, SystemUiRows()},
      {{"/_routing", "/_exOut"}, RoutingRows()},        {{"/_routing", "/_input"}, RoutingRows()},
      {{"/_routing", "/_localOut"}, RoutingRows()},
  };
  return rows;
}

std::map<PairKey, std::vector<OwnedRows>>& registered() {
  static std::map<PairKey, std::vector<OwnedRows>> rows;
  return rows;
}

// Apart from the empty para, the whole text must be equal: a row for "/usb" does not name "/usb2".
bool names(const CommandRow& row, const std::string& para) { return row.para.empty() || row.para == para; }

// Every row of the pair that names the para, built-in rows first.
template <class Visit>
void forEachRow(const std::string& module, const std::string& submodule, const std::string& para, Visit visit) {
  if (auto it = builtIn().find({module, submodule}); it != builtIn().end())
    for (const auto& row : it->second)
      if (names(row, para)) visit(row);
  // Uses find because operator[] would add an empty entry for the pair, and HasCommandRows would
  // then report it as handled.
  if (auto it = registered().find({module, submodule}); it != registered().end())
    for (const auto& owned : it->second)
      for (const auto& row : owned.rows)
        if (names(row, para)) visit(row);
}

}  // namespace

bool RegisterCommandRows(const std::string& owner, const std::string& module, const std::string& submodule,
                         std::vector<CommandRow> rows) {
  // May create the pair's list. A refusal needs an owner already in it, so no pair is left without
  // one.
  auto& owners = registered()[{module, submodule}];
  for (const auto& owned : owners) {
    if (owned.owner != owner) continue;
    LOG_ERROR("Command rows installed twice, refused:", owner, module + submodule);
    return false;
  }
  owners.push_back({owner, std::move(rows)});
  return true;
}

bool RegisterCommandHandler(const std::string& owner, const std::string& module, const std::string& submodule,
                            CommandHandler handler) {
  return RegisterCommandRows(owner, module, submodule, {{"", std::move(handler)}});
}

bool HasCommandRows(const std::string& module, const std::string& submodule) {
  return builtIn().contains({module, submodule}) || registered().contains({module, submodule});
}

void RunCommandHandler(const UiEventParsed& event) {
  // A handler must not register rows for the pair being run: push_back could move the list this
  // walk is still reading.
  forEachRow(event.Module, event.Submodule, event.Para, [&](const CommandRow& row) { row.handler(event); });
}

// One restricted row naming the para is enough, even if another row for it is open to anyone.
bool UiApplicationOnlyRow(const std::string& module, const std::string& submodule, const std::string& para) {
  bool only = false;
  forEachRow(module, submodule, para, [&](const CommandRow& row) {
    // A row for every para says nothing of who sends this one.
    if (!row.para.empty() && row.sender == CommandSender::UiApplication) only = true;
  });
  return only;
}

}  // namespace msg
