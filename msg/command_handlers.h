// Handlers of the command table, one per module/submodule group. Each runs
// after the command was stored, forwarded and echoed; the caller holds the
// mixer-state lock.
#pragma once

#include <functional>
#include <string>

#include "msg/ui_event.h"

namespace msg {

using CommandHandler = std::function<void(const UiEventParsed&)>;

// Runs the handler that the event's module, submodule and para name, if any.
void RunCommandHandler(const UiEventParsed& event);

// Lets a feature folder (scenes, media, links, ...) own the rows of a
// module/submodule pair; installed at start-up before any event is
// dispatched. A registered handler runs after the built-in one of that pair,
// registered handlers in the order registered. A second handler of the same
// owner for a pair is refused (logged, false).
bool RegisterCommandHandler(const std::string& owner, const std::string& module, const std::string& submodule,
                            CommandHandler handler);

// Does the service itself act on commands of this module/submodule pair
// (a built-in row or a registered one)? For doors that name commands by
// address alone and must not pass a mistyped key on as a command.
bool HasCommandRows(const std::string& module, const std::string& submodule);

void HandleSystemDefault(const UiEventParsed& event);
void HandleSystemUi(const UiEventParsed& event);
void HandleRouting(const UiEventParsed& event);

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
