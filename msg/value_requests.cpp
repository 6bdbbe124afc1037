#include "msg/value_requests.h"

#include <nlohmann/json.hpp>
#include <utility>

#include "data/json_text.h"
#include "data/store.h"
#include "logger/limit_episode.h"
#include "logger/logger.h"
#include "mqtt/publish.h"
#include "platform/installed_hook.h"

namespace msg {
namespace {

template <class Map>
std::string lookup(const Map& map, const std::string& key) {
  auto it = map.find(key);
  return it == map.end() ? std::string() : std::string(it->second);
}

platform::InstalledHook<bool(const std::string&)>& groupMuteQuery() {
  static platform::InstalledHook<bool(const std::string&)> query;
  return query;
}

// Unmuted channels report "2" while a mute group or muted VCA silences them.
std::string threeStateMute(const DataRequest& entry, const std::string& stored) {
  if (stored == "1") return "1";
  const auto& silenced = groupMuteQuery().Get();
  return silenced && silenced(entry.ModuleName) ? "2" : "0";
}

std::string encodeReply(const UiRequestEventPayload& p) {
  nlohmann::ordered_json reply;
  reply["ResponseTopic"] = p.ResponseTopic;
  if (p.Para.empty() && !p.HasPara) {
    reply["Para"] = nullptr;
  } else {
    reply["Para"] = nlohmann::ordered_json::array();
    for (const auto& e : p.Para)
      reply["Para"].push_back(nlohmann::ordered_json{{"ModuleName", e.ModuleName},
                                                     {"SubModuleName", e.SubModuleName},
                                                     {"ParaName", e.ParaName},
                                                     {"Value", e.Value}});
  }
  return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// One episode per limit: each is logged when it starts to bite.
logger::LimitEpisode longTopics, largeReplies;

void refuse(logger::LimitEpisode& episode, const UiRequestEvent& request, const char* why, size_t size) {
  if (uint64_t before = 0; episode.Bite(&before))
    LOG_WARN("Request refused,", why, request.Client + request.EventType, size,
             "refused in the episode before:", before);
}

// Bytes an entry adds to the encoded reply: its texts as JSON escapes them
// (a control byte takes six) and the names and quotes around them.
size_t entryBytes(const DataRequest& e) {
  constexpr size_t kEntryFraming = 64;
  return data::JsonEscapedSize(e.ModuleName) + data::JsonEscapedSize(e.SubModuleName) +
         data::JsonEscapedSize(e.ParaName) + data::JsonEscapedSize(e.Value) + kEntryFraming;
}

void answer(const UiRequestEvent& request, bool byUiKey, const char* replyType) {
  const std::string topic = "/dm" + request.Client + replyType + request.Payload.ResponseTopic;
  if (topic.size() > mqtt::kMaxTopicBytes) return refuse(longTopics, request, "reply topic too long:", topic.size());
  UiRequestEventPayload reply = request.Payload;
  size_t replyBytes = topic.size();
  for (auto& entry : reply.Para) {
    const std::string key = "/_" + entry.ModuleName + "/_" + entry.SubModuleName + "/" + entry.ParaName;
    const std::string dataKey = byUiKey ? lookup(data::UiToDataMap, key) : key;
    entry.Value = lookup(data::DataKVMap, dataKey);
    const bool isMute =
        (entry.SubModuleName == "output" || entry.SubModuleName == "outputTiny") && entry.ParaName == "mute";
    if (byUiKey && isMute) entry.Value = threeStateMute(entry, entry.Value);
    // Checked as it grows: the same long value named many times must not
    // be copied into memory before the bound is seen.
    replyBytes += entryBytes(entry);
    if (replyBytes > kMaxReplyBytes) return refuse(largeReplies, request, "reply larger than bound:", kMaxReplyBytes);
  }
  mqtt::PublishMsg(topic, encodeReply(reply));
}

}  // namespace

void InstallGroupMuteQuery(GroupMuteQuery query) {
  if (!groupMuteQuery().Install(std::move(query))) LOG_ERROR("Group mute query installed twice, refused");
}

void DataRequestHandle(const UiRequestEvent& request) { answer(request, true, "/dataResponse/"); }

void StatusRequestHandle(const UiRequestEvent& request) { answer(request, false, "/statusResponse/"); }

}  // namespace msg
