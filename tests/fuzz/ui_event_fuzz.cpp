// MQTT messages from apps as UI events: the topic's third segment is the
// event type, as the broker hook takes it. Data changes and commands go
// through the event parser and the sender check; data and status requests
// are answered, and every reply is one JSON document. Input: the topic, a
// zero byte, the payload.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "msg/segments.h"
#include "msg/sender_rights.h"
#include "msg/ui_event_parse.h"
#include "msg/value_requests.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/mixer_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::BuildMixerOnce();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  msg::UiEvent event;
  event.Topic = std::string(input.substr(0, split));
  if (split != std::string_view::npos) event.Payload = std::string(input.substr(split + 1));
  const auto segments = msg::SplitSegments(event.Topic);
  event.Type = segments.size() >= 3 ? segments[2] : std::string();

  (void)msg::UnmarshalTopic(event.Topic);
  if (event.Type == "/dataChange" || event.Type == "/command") {
    msg::UiEventParsed parsed;
    if (msg::UnmarshalUiEvent(event, parsed)) (void)msg::SenderMayCommand(event.Sender, parsed);
    return 0;
  }
  msg::UiRequestEvent request;
  if (!msg::UnmarshalRequestEvent(event, request)) return 0;
  FUZZ_CHECK(request.Payload.Para.size() <= msg::kMaxRequestEntries);
  {
    data::MixerStateGuard guard(data::MixerStateMutex);
    if (event.Type == "/dataRequest") msg::DataRequestHandle(request);
    else if (event.Type == "/statusRequest") msg::StatusRequestHandle(request);
  }
  while (auto reply = mqtt::ChanPublish.TryPop()) {
    FUZZ_CHECK(reply->payload.size() <= msg::kMaxReplyBytes);
    FUZZ_CHECK(nlohmann::json::accept(reply->payload));
  }
  fuzzsupport::DrainQueues();
  return 0;
}
