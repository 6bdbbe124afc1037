#include "msg/dispatcher.h"

#include "data/store.h"
#include "data/store_bounds.h"
#include "dsp/queues.h"
#include "logger/limit_episode.h"
#include "logger/logger.h"
#include "msg/command_handlers.h"
#include "msg/data_change.h"
#include "msg/secret_mask.h"
#include "msg/strip_features.h"

namespace msg {
namespace {

std::string describe(const UiEventParsed& e) {
  return "{" + e.Role + " " + e.Client + " " + e.EventType + " " + e.Module + " " + e.Submodule + " " + e.Para + " " +
         (e.Res ? "true" : "false") + " {" + e.Payload.ResponseTopic + " " +
         ForLog(e.Module + e.Submodule + e.Para, e.Payload.Value) + "}}";
}

// Removes a prefix of the given length; false when the text is shorter.
bool strip(const std::string& text, size_t prefix, std::string& out) {
  if (text.size() < prefix) return false;
  out = text.substr(prefix);
  return true;
}

// A command names an action, so it runs even when its value is not kept (a
// long list of scenes to export, a key that no table names once the store
// holds its share of those).
void commandPath(const UiEventParsed& event) {
  data::StoreValue(event.Module + event.Submodule + event.Para, event.Payload.Value);
  if (event.Module != "/_recorder") WriteUiCommandFromUIEvent(event);
  pubCommandMsg(event);
  RunCommandHandler(event);
}

// Makes the record of a parameter change; false for a UI key that names no
// parameter, since storing under an empty key would only leave junk.
bool makeRecord(const UiEventParsed& event, DataChangeEvent& record) {
  const std::string uiKey = event.Module + event.Submodule + event.Para;
  auto dk = data::UiToDataMap.find(uiKey);
  if (dk == data::UiToDataMap.end()) {
    LOG_WARN("Data change for unknown UI key", uiKey);
    return false;
  }
  record = {event.Client, false, uiKey, std::string(dk->second), event.Payload.Value};
  return true;
}

void dataChangePath(const UiEventParsed& event) {
  if (IsInsertSlotPara(event.Para)) {
    InsertSlot(event);
  } else if (DataChangeEvent record; makeRecord(event, record)) {
    // The partner of a linked channel follows first, so both agree before
    // anyone sees this change.
    if (event.Client != "link") MirrorOntoLinkedChannel(event, record);
    DataChangeEventHandle(record);
  }
  UpdateGroupsOnOutputMute(event);
  UpdateChannelStrip(event);
  UpdateVcaMasterMute(event);
  UpdateMuteGroupMaster(event);
  LOG_DEBUG("Event parsed", describe(event));
  SwitchChannelLink(event);
}

logger::LimitEpisode longValues;

// A parameter's value is stored, so it gets the store's bound; a command's
// value may carry a list (scenes to export) and gets a wider one.
bool valueWithinBound(const UiEventParsed& event) {
  const size_t bound = event.EventType == "/command" ? kMaxCommandValueBytes : data::kMaxStoredValueBytes;
  if (event.Payload.Value.size() <= bound) return true;
  if (uint64_t before = 0; longValues.Bite(&before))
    LOG_WARN("Value longer than", bound,
             "bytes refused:", event.Client + event.EventType + event.Module + event.Submodule + event.Para,
             event.Payload.Value.size(), "bytes; refused in the episode before:", before);
  return false;
}

}  // namespace

bool WriteUiCommandFromUIEvent(const UiEventParsed& event) {
  dsp::UiCommandCmd cmd;
  if (!strip(event.Client, 1, cmd.Client) || !strip(event.Module, 2, cmd.Module) ||
      !strip(event.Submodule, 2, cmd.Submodule) || !strip(event.Para, 1, cmd.Para)) {
    LOG_WARN("UI command with too short names refused", describe(event));
    return false;
  }
  cmd.Value = event.Payload.Value;
  dsp::ChanWriteUiCmd.Push(std::move(cmd));
  return true;
}

UiEventParsed uiCmdToParsedUiEvent(const dsp::UiCommandCmd& cmd) {
  UiEventParsed e;
  e.Client = cmd.Client;
  e.Module = "/_" + cmd.Module;
  e.Submodule = "/_" + cmd.Submodule;
  e.Para = "/" + cmd.Para;
  e.Payload.Value = cmd.Value;
  return e;
}

void UIInputParsedEventHandle(const UiEventParsed& event) {
  if (!valueWithinBound(event)) return;
  if (event.Client != "/cb") {
    LOG_DEBUG("Not cb UI event convert to control board out event");
    OfferToSurface(event);
  }
  if (event.EventType == "/command") {
    commandPath(event);
  } else if (event.EventType == "/dataChange") {
    dataChangePath(event);
  }
}

}  // namespace msg
