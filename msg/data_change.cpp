/*
 * Passes a changed value on to those that need it. DataChangeEventHandle stores it first and stops
 * if the store refuses; then it informs the store listeners, the UI application, the DSP and the
 * subscribed MQTT clients, in that order. UiToDataMap and DataToUiMap translate between UI keys
 * and data keys, and one data key may have several UI keys. RecallData takes a shorter path, and
 * pubCommandMsg forwards commands instead of stored data.
 */
#include "msg/data_change.h"

#include "msg/strip_features.h"

#include <nlohmann/json.hpp>

#include "data/store.h"
#include "data/store_bounds.h"
#include "dsp/queues.h"
#include "logger/logger.h"
#include "mqttBroker/client_list.h"
#include "msg/echo_payload.h"
#include "msg/key_rights.h"
#include "msg/number_text.h"
#include "msg/secret_mask.h"
#include "msg/store_changes.h"
#include "msg/strip_features.h"
#include "msg/ui_event_parse.h"
#include "msg/ui_output.h"

namespace msg {
namespace {

// Points into the map's own entry, null when the data key has no UI keys; nothing is copied.
const std::vector<std::string_view>* uiKeysOf(std::string_view dataKey) {
  auto it = data::DataToUiMap.find(dataKey);
  return it == data::DataToUiMap.end() ? nullptr : &it->second;
}

void writeToUiApplication(const DataChangeEvent& event) {
  LOG_DEBUG("Write data change to pipe");
  // Goes from the UI key to its data key and back to all UI keys of that data key, so each control
  // bound to the same value gets a record. An unknown UI key writes nothing.
  auto dk = data::UiToDataMap.find(event.Uikey);
  if (dk == data::UiToDataMap.end()) return;
  const auto* uiKeys = uiKeysOf(dk->second);
  if (!uiKeys) return;
  std::vector<dsp::UiDataChangeCmd> records;
  records.reserve(uiKeys->size());
  for (const auto& uiKey : *uiKeys) {
    auto parts = UnmarshalDataKey(uiKey);
    if (!parts) continue;
    records.push_back({event.Client, event.Uikey, parts->Module, parts->Submodule, parts->Para, event.Value,
                       event.GhostEvent ? 1 : 0});
  }
  dsp::ChanWriteUiData.PushAll(std::move(records));
}

// A subscription filter matches a data key when its type is a data change and
// each key segment is equal or a "+" on either side.
bool filterMatches(const std::string& filter, const KeyParts& key) {
  auto topic = UnmarshalTopic(filter);
  if (!topic || topic->Type != "/dataChange") return false;
  // Segments keep their leading slash, so the wildcard is compared as "/+".
  auto same = [](const std::string& a, const std::string& b) { return a == b || a == "/+" || b == "/+"; };
  return same(topic->Module, key.Module) && same(topic->Submodule, key.Submodule) && same(topic->Para, key.Para);
}

}  // namespace

// The value passes through ForLog together with its key instead of being printed directly.
std::string DescribeDataChange(const DataChangeEvent& e) {
  return "{" + e.Client + " " + (e.GhostEvent ? "true" : "false") + " " + e.Uikey + " " + e.Key + " " +
         ForLog(e.Key, e.Value) + "}";
}

std::vector<dsp::DspCmd> genDspCmdFromDataChange(const DataChangeEvent& event) {
  auto parts = UnmarshalDataKey(event.Key);
  const std::string para = parts ? parts->Para : std::string();
  // Returns before the lookup, so these paras produce neither a DSP command nor the warning about
  // a missing key.
  if (para == "/geqLink" || para == "/delayLink" || para == "/reverbLink" || para == "/modulationLink" ||
      para == "/insertSlot1" || para == "/insertSlot2")
    return {};
  auto n = data::DataDspPara.find(event.Key);
  if (n == data::DataDspPara.end()) {
    LOG_WARN("DataDspPara key not found:", event.Key);
    return {};
  }
  double value = 0;
  if (para == "/fader") {
    value = RealOrZero(event.Value);
    // The lowest stretch of the fader jumps to -100: "-76" is sent as -100, while "-75.5" stays
    // -75.5.
    if (value <= -76) value = -100;
  } else if (para == "/lowShelfType" || para == "/highShelfType") {
    // "1" becomes 1 for the low shelf and 2 for the high shelf; any other value becomes 0 for
    // both.
    value = event.Value == "1" ? (para == "/lowShelfType" ? 1 : 2) : 0;
  } else {
    value = RealOrZero(event.Value);
  }
  dsp::DspCmd cmd{n->second, value};
  LOG_DEBUG("Convert data change", DescribeDataChange(event), "to dsp cmd", "{" + std::to_string(cmd.Par),
            std::to_string(cmd.Value) + "}");
  return {cmd};
}

void pubSubsDataChangeMsg(const DataChangeEvent& event) {
  const auto* uiKeys = uiKeysOf(event.Key);
  auto key = UnmarshalDataKey(event.Key);
  if (!uiKeys || !key) return;
  // The surface has no MQTT key of its own, so none of the list is its origin.
  const std::string originKey = event.Client == "/cb" ? std::string() : event.Uikey;
  const std::string payload = EchoPayload(event.Value);
  for (const auto& client : mqttBroker::SnapshotClients()) {
    if (client.ID == "dm") continue;
    if (!MayUserReadKey(client.User, event.Key)) continue;
    // The event's client name carries a leading slash and the list's ID does not.
    const bool isOriginator = event.Client == "/" + client.ID;
    for (const auto& uiKey : *uiKeys) {
      // The originator is not sent the key it has just set, but still gets the value's other UI
      // keys. A ghost event is sent back even under the origin key.
      if (isOriginator && uiKey == originKey && !event.GhostEvent) continue;
      if (uiKey.find("Tiny") != std::string::npos || uiKey.find("/_send/sendLRGain") != std::string::npos) continue;
      // Filters are compared with the data key, while the topic sent out carries the UI key.
      for (const auto& filter : client.Topics)
        if (filterMatches(filter, *key))
          UiOutputEventHandle({"/dataChange", "/dm/" + client.ID + "/dataChange" + std::string(uiKey), "", payload});
    }
  }
}

void pubCommandMsg(const UiEventParsed& event) {
  LOG_DEBUG("Pub command", "{" + event.Role, event.Client, event.EventType, event.Module, event.Submodule, event.Para,
            ForLog(event.Module + event.Submodule + event.Para, event.Payload.Value) + "}");
  // substr(1) below throws on an empty string, so an event without a client has to leave here.
  if (event.Client.empty()) return;
  const std::string sender = event.Client.substr(1);
  const std::string topicTail = "/command" + event.Module + event.Submodule + event.Para;
  const std::string payload = EchoPayload(event.Payload.Value);
  for (const auto& client : mqttBroker::SnapshotClients()) {
    if (client.ID == "dm" || client.ID == sender) continue;
    // No subscription is consulted for commands: apart from "dm" and the sender, each client whose
    // user may read the key gets one.
    if (!MayUserReadKey(client.User, event.Module + event.Submodule + event.Para)) continue;
    UiOutputEventHandle({"/command", "/dm/" + client.ID + topicTail, "", payload});
  }
}

void DataChangeEventHandle(const DataChangeEvent& event) {
  LOG_DEBUG("Data change", DescribeDataChange(event));
  if (event.Key == "NULL") return;
  // A value the store refuses goes nowhere else either.
  if (!data::StoreValue(event.Key, event.Value)) return;
  // Listeners are told only after the store has accepted the value, so one that reads it back
  // finds the new state.
  NotifyStoreChange({event.Key, event.Value, event.Client});
  writeToUiApplication(event);
  for (const auto& cmd : genDspCmdFromDataChange(event)) dsp::ChanWriteDspCmd.Push(cmd);
  pubSubsDataChangeMsg(event);
  if (event.GhostEvent) ShowGhostChange(event);
}

void RecallData(const std::string& key, const std::string& value) {
  if (key == "NULL") return;
  static const std::string noClient;
  // Sends no UI record, DSP command or MQTT message. The fourth field is set to true here, while
  // DataChangeEventHandle leaves it at its default, which lets listeners tell a recall from a live
  // change.
  if (data::StoreValue(key, value)) NotifyStoreChange({key, value, noClient, true});
}

}  // namespace msg
