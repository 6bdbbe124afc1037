// Who may read and change which key and run which command: the one check
// that every door calls for a user's event (MQTT apps, MQTT over WebSocket,
// gateways that map their sources to a user). The service's own client, the
// UI application's pipes, the surface and RS485 are not users and are never
// checked. Off, every answer yes, until a rights file is installed.
//
// A door hands its events to UserInputEventHandle (user_input.h) with the
// login its source maps to (none for a source without one): changes,
// commands and requests are checked on the way in (rights_checks.h), echoes
// on the way out. The functions below answer single questions for a door
// that needs one before that.
//
// Each answer is decided once per user and key and cached, so a check on the
// path of a change is a hash look-up. Safe to call from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "msg/rights_file.h"

namespace msg {

// A user as the broker knows them: the verified login, none for a client
// without one (the rights file's anonymous section).
using RightsUser = std::optional<std::string>;

// Reads and installs the file (at start, before the doors open); false with
// the reason in error when it cannot be read or a line is not understood.
bool LoadRightsFile(const std::string& path, std::string& error);

// Installs rules already parsed; none turns the checks off (tests).
void InstallRights(std::optional<RightsFile> file);

bool RightsOn();

// May the user change the value under this data key?
bool MayUserWriteKey(const RightsUser& user, std::string_view dataKey);
// May the user read it (requests, echoes)?
bool MayUserReadKey(const RightsUser& user, std::string_view dataKey);
// May the user run the command row (module, submodule and para: "/_scene/_default/load")?
bool MayUserRunCommand(const RightsUser& user, std::string_view commandKey);

// Logs a refusal once per user and episode (a run of refusals without a
// quiet spell between them).
void LogRefusal(const RightsUser& user, std::string_view what, std::string_view key);

}  // namespace msg
