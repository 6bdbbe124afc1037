#include "msg/ui_event_parse.h"

#include <nlohmann/json.hpp>

#include "data/store_bounds.h"
#include "logger/limit_episode.h"
#include "logger/logger.h"
#include "mqtt/publish.h"
#include "msg/dispatcher.h"
#include "msg/segments.h"
#include "platform/text.h"

namespace msg {
namespace {

using Json = nlohmann::json;

std::optional<Json> parseObject(std::string_view text) {
  Json doc = Json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  return doc;
}

// A text member; numbers and booleans are taken as their JSON text so a
// sender that writes {"Value": -10.5} is understood.
std::optional<std::string> textOf(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number() || v.is_boolean()) return v.dump();
  return std::nullopt;
}

// Member of an object by field name, without regard to case; the last match wins.
const Json* member(const Json& obj, std::string_view name) {
  const Json* found = nullptr;
  for (auto it = obj.begin(); it != obj.end(); ++it)
    if (platform::EqualsNoCase(it.key(), name)) found = &it.value();
  return found;
}

// The longest payload that can carry a value within its bound: every byte of
// the value and of the longest reply topic escaped (six characters each), and
// room for the object around them.
size_t longestUsefulPayload(const std::string& eventType) {
  const size_t value = eventType == "/command" ? kMaxCommandValueBytes : data::kMaxStoredValueBytes;
  return 6 * (value + mqtt::kMaxTopicBytes) + 256;
}

void takeText(const Json& obj, std::string_view name, std::string& field) {
  if (const Json* v = member(obj, name))
    if (auto t = textOf(*v)) field = *t;
}

}  // namespace

std::optional<MsgPayloadWithRes> DecodeMsgPayload(std::string_view text) {
  auto obj = parseObject(text);
  if (!obj) return std::nullopt;
  MsgPayloadWithRes p;
  takeText(*obj, "ResponseTopic", p.ResponseTopic);
  takeText(*obj, "Value", p.Value);
  return p;
}

bool UnmarshalUiEvent(const UiEvent& in, UiEventParsed& out) {
  const auto seg = SplitSegments(in.Topic);
  if (seg.size() < 6) {
    LOG_WARN("UI event topic has too few segments", in.Topic);
    return false;
  }
  out.Role = seg[0];
  out.Client = seg[1];
  out.EventType = seg[2];
  out.Module = seg[3];
  out.Submodule = seg[4];
  out.Para = seg[5];
  out.Payload.Value = in.Payload;
  // A longer payload is not worth parsing: as its own value it is too long,
  // and the dispatcher refuses it without the cost.
  if (in.Payload.size() > longestUsefulPayload(out.EventType)) return true;
  if (auto obj = parseObject(in.Payload)) {
    takeText(*obj, "ResponseTopic", out.Payload.ResponseTopic);
    takeText(*obj, "Value", out.Payload.Value);
  }
  out.Res = !out.Payload.ResponseTopic.empty();
  return true;
}

namespace {
logger::LimitEpisode longRequests;
}  // namespace

bool UnmarshalRequestEvent(const UiEvent& in, UiRequestEvent& out) {
  const auto seg = SplitSegments(in.Topic);
  if (seg.size() < 3) {
    LOG_WARN("UI request topic has too few segments", in.Topic);
    return false;
  }
  out.Role = seg[0];
  out.Client = seg[1];
  out.EventType = seg[2];
  out.Payload = {};
  auto obj = parseObject(in.Payload);
  if (!obj) return true;
  takeText(*obj, "ResponseTopic", out.Payload.ResponseTopic);
  const Json* list = member(*obj, "Para");
  if (!list || !list->is_array()) return true;
  if (list->size() > kMaxRequestEntries) {
    if (uint64_t before = 0; longRequests.Bite(&before))
      LOG_WARN("Request refused, more entries than", kMaxRequestEntries, in.Topic, list->size(),
               "refused in the episode before:", before);
    return false;
  }
  out.Payload.HasPara = true;
  for (const auto& item : *list) {
    if (!item.is_object()) continue;
    DataRequest r;
    takeText(item, "ModuleName", r.ModuleName);
    takeText(item, "SubModuleName", r.SubModuleName);
    takeText(item, "ParaName", r.ParaName);
    takeText(item, "Value", r.Value);
    out.Payload.Para.push_back(std::move(r));
  }
  return true;
}

std::optional<TopicParts> UnmarshalTopic(std::string_view topic, std::string* error) {
  const auto seg = SplitSegments(topic);
  if (seg.size() != 6) {
    if (error) *error = "topic " + std::string(topic) + " is not a valid topic";
    return std::nullopt;
  }
  TopicParts p{seg[0], seg[1], seg[2], seg[3], seg[4], seg[5]};
  if (p.Type == "/dataResponse" || p.Type == "/statusResponse" || p.Type == "/response")
    p.Module = p.Submodule = p.Para = "";
  return p;
}

std::optional<KeyParts> UnmarshalDataKey(std::string_view key) {
  const auto seg = SplitSegments(key);
  if (seg.size() < 3) return std::nullopt;
  return KeyParts{seg[0], seg[1], seg[2]};
}

}  // namespace msg
