// Handlers of the command table, one per module/submodule group. Each runs
// after the command was stored, forwarded and echoed; the caller holds the
// mixer-state lock.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "msg/ui_event.h"

namespace msg {

using CommandHandler = std::function<void(const UiEventParsed&)>;

// Who may send a command row: anyone (the rights file may still refuse), or
// only the UI application, from its pipes or the console standing in for it.
enum class CommandSender { Anyone, UiApplication };

// One command row: its para ("/syncData"; empty: every para of its pair),
// what it does, and who may send it. A feature's rows of a module/submodule
// pair are its table; the dispatcher and the sender check both read them.
struct CommandRow {
  std::string para;
  CommandHandler handler;
  CommandSender sender = CommandSender::Anyone;
};

// Runs the rows that the event's module, submodule and para name: the
// service's own rows first, then the features' in the order installed.
void RunCommandHandler(const UiEventParsed& event);

// Lets a feature folder (scenes, media, links, ...) own rows of a
// module/submodule pair; installed at start-up before any event is
// dispatched. A second installation by the same owner for a pair is refused
// (logged, false).
bool RegisterCommandRows(const std::string& owner, const std::string& module, const std::string& submodule,
                         std::vector<CommandRow> rows);

// One row for every para of the pair.
bool RegisterCommandHandler(const std::string& owner, const std::string& module, const std::string& submodule,
                            CommandHandler handler);

// Does the service itself act on commands of this module/submodule pair
// (a built-in row or a registered one)? For doors that name commands by
// address alone and must not pass a mistyped key on as a command.
bool HasCommandRows(const std::string& module, const std::string& submodule);

// Whether a row of that module, submodule and para is the UI application's
// only. Compared exactly, as the dispatcher compares.
bool UiApplicationOnlyRow(const std::string& module, const std::string& submodule, const std::string& para);

// The service's own rows, kept in this folder.
std::vector<CommandRow> SystemDefaultRows();  // "/_system/_default"
std::vector<CommandRow> SystemUiRows();       // "/_system/_ui"
std::vector<CommandRow> RoutingRows();        // "/_routing/_exOut", "/_input" and "/_localOut"

// A routing point set to a source: one DSP command. False, logged, when the
// key has no DSP parameter or the value is no source.
bool RouteToDsp(const std::string& key, const std::string& source);

// Re-sends every module's insert chain to the DSP, on audio ready and at the
// end of a data sync. The insert feature installs it at start-up; until then
// it does nothing. A second one is refused (logged) until an empty one removes
// the first.
void InstallSyncFxInsert(std::function<void()> sync);
void syncFxInsert();

// The DSP's master output on (parameter 17956868 = 0x01120004, value 0).
void enableDspMasterOutput();

}  // namespace msg
