// MQTT messages from apps as UI events: the topic's third segment is the
// event type, as the broker hook takes it. Data changes and commands go
// through the event parser and the sender check; data and status requests
// are answered. Input: the topic, a zero byte, the payload, and optionally a
// second zero byte and a byte that repeats the request's list (up to the
// most entries a request may name), so that replies can reach their bound.
//
// Every reply is one JSON document within the bound, and answers the request:
// its entries in order, each with the stored value (by data key for a status
// request). The store holds a value as long as a value may be, and a short
// one with every character JSON must escape.
#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "data/state_lock.h"
#include "data/store.h"
#include "data/store_bounds.h"
#include "msg/segments.h"
#include "msg/sender_rights.h"
#include "msg/ui_event_parse.h"
#include "msg/value_requests.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/mixer_fixture.h"

namespace {

void storeTrickyValues() {
  static const bool stored = [] {
    data::MixerStateGuard guard(data::MixerStateMutex);
    data::DataKVMap["/_ch1/_ui/name"] = std::string(data::kMaxStoredValueBytes, 'n');
    static constexpr char kEscapes[] = "q\"b\\s/\b\f\n\r\t\x01\x1f\x7f\xc3\xa9";
    data::DataKVMap["/_ch2/_ui/name"] = std::string(kEscapes, sizeof kEscapes - 1);
    return true;
  }();
  (void)stored;
}

// The request's list repeated to about 2^(byte % 14) times its length.
void repeatList(msg::UiRequestEvent& request, uint8_t byte) {
  auto& para = request.Payload.Para;
  if (para.empty()) return;
  const size_t want = std::min(para.size() << (byte % 14), msg::kMaxRequestEntries);
  const auto once = para;
  while (para.size() < want) para.push_back(once[para.size() % once.size()]);
}

// The text member name of an entry, or a text no request can hold.
std::string member(const nlohmann::json& entry, const char* name) {
  const auto it = entry.find(name);
  return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string("\x01missing");
}

void checkReply(const msg::UiRequestEvent& request, bool byDataKey, const std::string& payload) {
  FUZZ_CHECK(payload.size() <= msg::kMaxReplyBytes);
  const auto reply = nlohmann::json::parse(payload, nullptr, false);
  FUZZ_CHECK(!reply.is_discarded() && reply.is_object() && reply.contains("Para"));
  FUZZ_CHECK(member(reply, "ResponseTopic") == request.Payload.ResponseTopic);
  const auto& asked = request.Payload.Para;
  const auto& para = reply.at("Para");
  if (para.is_null()) {
    FUZZ_CHECK(asked.empty());
    return;
  }
  FUZZ_CHECK(para.is_array() && para.size() == asked.size());
  for (size_t i = 0; i < asked.size(); ++i) {
    const auto& got = para.at(i);
    FUZZ_CHECK(got.is_object() && member(got, "ModuleName") == asked[i].ModuleName &&
               member(got, "SubModuleName") == asked[i].SubModuleName &&
               member(got, "ParaName") == asked[i].ParaName && got.contains("Value") && got.at("Value").is_string());
    if (!byDataKey) continue;
    const std::string key = "/_" + asked[i].ModuleName + "/_" + asked[i].SubModuleName + "/" + asked[i].ParaName;
    const auto stored = data::DataKVMap.find(key);
    FUZZ_CHECK(member(got, "Value") == (stored == data::DataKVMap.end() ? std::string() : std::string(stored->second)));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::BuildMixerOnce();
  storeTrickyValues();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  msg::UiEvent event;
  event.Topic = std::string(input.substr(0, split));
  std::optional<uint8_t> repeat;
  if (split != std::string_view::npos) {
    std::string_view payload = input.substr(split + 1);
    if (const size_t end = payload.find('\0'); end != std::string_view::npos) {
      if (end + 1 < payload.size()) repeat = static_cast<uint8_t>(payload[end + 1]);
      payload = payload.substr(0, end);
    }
    event.Payload = std::string(payload);
  }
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
  if (repeat) repeatList(request, *repeat);
  const bool status = event.Type == "/statusRequest";
  {
    data::MixerStateGuard guard(data::MixerStateMutex);
    if (event.Type == "/dataRequest") msg::DataRequestHandle(request);
    else if (status) msg::StatusRequestHandle(request);
    while (auto reply = mqtt::ChanPublish.TryPop()) checkReply(request, status, reply->payload);
  }
  fuzzsupport::DrainQueues();
  return 0;
}
