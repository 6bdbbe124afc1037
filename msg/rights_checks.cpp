/*
 * Applies a user's rights to parsed events on their way in. Changes and commands are let through
 * or refused as a whole, while a request loses just the entries its user may not read. Changes are
 * judged by data key, commands by their module, submodule and para.
 */
#include "msg/rights_checks.h"

#include <algorithm>

#include "data/store.h"
#include "msg/echo_payload.h"
#include "msg/key_rights.h"
#include "msg/ui_output.h"

namespace msg {
namespace {

// Rights name data keys; a UI key that maps to none is judged as it is.
std::string dataKeyOf(const std::string& uiKey) {
  auto it = data::UiToDataMap.find(uiKey);
  return it == data::UiToDataMap.end() ? uiKey : std::string(it->second);
}

// Sends the stored value to the refused sender alone, so its view can return to what the mixer
// holds.
void sendCurrentValueBack(const EventUser& user, const UiEventParsed& parsed, const std::string& uiKey,
                          const std::string& dataKey) {
  // A user without the read right must not learn the value through a refused change.
  if (!MayUserReadKey(user.Login, dataKey)) return;
  auto stored = data::DataKVMap.find(dataKey);
  if (stored == data::DataKVMap.end()) return;
  // The connection's own ID: the topic may name any client.
  const std::string client =
      user.ClientId.empty() ? parsed.Client.substr(std::min<size_t>(1, parsed.Client.size())) : user.ClientId;
  // Neither the connection nor the topic gave an ID, so there is no one to address.
  if (client.empty()) return;
  UiOutputEventHandle({"/dataChange", "/dm/" + client + "/dataChange" + uiKey, "", EchoPayload(stored->second)});
}

}  // namespace

bool UserMayApply(const EventUser& user, const UiEventParsed& parsed) {
  if (!RightsOn()) return true;
  const std::string key = parsed.Module + parsed.Submodule + parsed.Para;
  if (parsed.EventType == "/command") {
    if (MayUserRunCommand(user.Login, key)) return true;
    LogRefusal(user.Login, "command", key);
    return false;
  }
  const std::string dataKey = dataKeyOf(key);
  if (MayUserWriteKey(user.Login, dataKey)) return true;
  LogRefusal(user.Login, "change", dataKey);
  sendCurrentValueBack(user, parsed, key, dataKey);
  return false;
}

void KeepReadableEntries(const EventUser& user, const UiEvent& event, UiRequestEvent& request) {
  if (!RightsOn()) return;
  // Entries of a "/dataRequest" name UI keys and are mapped first; those of other types are
  // checked unmapped.
  const bool byUiKey = event.Type == "/dataRequest";
  std::erase_if(request.Payload.Para, [&](const DataRequest& entry) {
    const std::string key = "/_" + entry.ModuleName + "/_" + entry.SubModuleName + "/" + entry.ParaName;
    return !MayUserReadKey(user.Login, byUiKey ? dataKeyOf(key) : key);
  });
}

}  // namespace msg
