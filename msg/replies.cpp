/*
 * Sends answers to commands, over MQTT or the UI application's response queue, and notices to both
 * sides.
 */
#include "msg/replies.h"

#include <nlohmann/json.hpp>

#include "dsp/queues.h"
#include "mqtt/publish.h"
#include "msg/data_change.h"
#include "msg/dispatcher.h"

namespace msg {

void Reply(const UiEventParsed& event, const std::string& payload) {
  if (!event.Res) return;
  // Client brings its own slash: "/app1" with reply topic "t1" gives "/dm/app1/response/t1".
  mqtt::PublishMsg("/dm" + event.Client + "/response/" + event.Payload.ResponseTopic, payload);
}

void ReplyPipeAware(const UiEventParsed& event, const std::string& payload) {
  if (!event.Res) return;
  if (event.Client == "/android") {
    // Queued: a UI application that stops reading must not stall the dispatcher.
    dsp::ChanWriteUiResponse.Push({event.Payload.ResponseTopic, payload});
    return;
  }
  Reply(event, payload);
}

std::string ValueReply(const UiEventParsed& event, const std::string& answer) {
  // ordered_json keeps ResponseTopic ahead of Value; plain json would sort the names.
  nlohmann::ordered_json reply{{"ResponseTopic", event.Payload.ResponseTopic}, {"Value", answer}};
  return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string MemberList(const std::vector<std::string>& names) {
  std::string out;
  // Each name gets a leading slash, so an empty list gives an empty text.
  for (const auto& n : names) out += "/" + n;
  return out;
}

void SendNotice(const dsp::UiCommandCmd& notice) {
  dsp::ChanWriteUiCmd.Push(notice);
  pubCommandMsg(uiCmdToParsedUiEvent(notice));
}

}  // namespace msg
