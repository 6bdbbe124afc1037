/*
 * Turns packets read from the UI application's pipes into UI events and feeds them to the input
 * chain. Data and command packets share one scan and differ in type, topic prefix and payload
 * form. The receive callbacks first collect the events of a whole read, then log the text, then
 * handle the events in packet order.
 */
#include "msg/pipe_ui_events.h"

#include <algorithm>
#include <string>
#include <vector>

#include "dsp/packet_scan.h"
#include "dsp/records_json.h"
#include "logger/logger.h"
#include "msg/ui_input.h"

namespace msg {
namespace {

constexpr const char* kDataTopic = "/client/android/dataChange";
constexpr const char* kCommandTopic = "/client/android/command";

// Every "/" starts a segment of a key; module, submodule and parameter are needed.
bool hasThreeSegments(const std::string& key) { return std::count(key.begin(), key.end(), '/') >= 3; }

// Cuts at the first NUL for the log; without one, find gives npos and the whole text stays.
std::string_view content(std::string_view msg) { return msg.substr(0, msg.find('\0')); }

// The key is appended to the topic as it is, so "/_a/_b/c" becomes
// "/client/android/dataChange/_a/_b/c". One bad packet is skipped and the scan goes on.
void scan(std::string_view msg, const UiEventSink& sink, const char* type, const char* topic,
          std::string (*payloadOf)(const dsp::UiPacket&)) {
  dsp::ScanUiPackets(msg, [&](const dsp::UiPacket& packet) {
    if (!hasThreeSegments(packet.key)) {
      LOG_WARN("Msg pack key has fewer than three segments, dropped:", packet.key);
      return;
    }
    sink(msg::UiEvent{type, topic + packet.key, "", payloadOf(packet), msg::EventSender::UiPipe});
  });
}

// A data change carries the bare value, while a command needs JSON to bring its reply id along.
std::string dataPayload(const dsp::UiPacket& packet) { return packet.value; }

std::string commandPayload(const dsp::UiPacket& packet) {
  return "{\"ResponseTopic\":" + dsp::JsonString(packet.responseId) + ",\"Value\":" + dsp::JsonString(packet.value) +
         "}";
}

}  // namespace

void DataPacketsToUiEvents(std::string_view msg, const UiEventSink& sink) {
  scan(msg, sink, "/dataChange", kDataTopic, dataPayload);
}

void CommandPacketsToUiEvents(std::string_view msg, const UiEventSink& sink) {
  scan(msg, sink, "/command", kCommandTopic, commandPayload);
}

// Packets are decoded before the raw text is logged: the scan notes a new
// password, so the log's mask already knows it.
void DspMsgDataReceiveCallBack(std::string_view msg) {
  std::vector<msg::UiEvent> events;
  DataPacketsToUiEvents(msg, [&](const msg::UiEvent& e) { events.push_back(e); });
  LOG_DEBUG("Dsp ui data change receive:", content(msg));
  for (const auto& e : events) msg::UiInputEventHandle(e);
}

void DspMsgCommandReceiveCallBack(std::string_view msg) {
  std::vector<msg::UiEvent> events;
  CommandPacketsToUiEvents(msg, [&](const msg::UiEvent& e) { events.push_back(e); });
  LOG_DEBUG("Dsp ui command receive:", content(msg));
  for (const auto& e : events) msg::UiInputEventHandle(e);
}

}  // namespace msg
