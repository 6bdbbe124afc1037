#include "msg/value_requests.h"

#include <nlohmann/json.hpp>

#include "data/store.h"
#include "mqtt/publish.h"
#include "service/cb_stat.h"

namespace msg {
namespace {

template <class Map>
std::string lookup(const Map& map, const std::string& key) {
  auto it = map.find(key);
  return it == map.end() ? std::string() : std::string(it->second);
}

// Unmuted channels report "2" while a mute group or muted VCA silences them;
// any group's bit counts, not only the first group's.
std::string threeStateMute(const DataRequest& entry, const std::string& stored) {
  if (stored == "1") return "1";
  int m = service::ModuleIndex("/_" + entry.ModuleName);
  if (m < 0) m = 0;
  const auto& st = service::cbStat;
  return st.MuteGroupMask[m] != 0 || st.MuteVcaMask[m] != 0 ? "2" : "0";
}

std::string encodeReply(const UiRequestEventPayload& p) {
  nlohmann::ordered_json reply;
  reply["ResponseTopic"] = p.ResponseTopic;
  if (p.Para.empty() && !p.HasPara) {
    reply["Para"] = nullptr;
  } else {
    reply["Para"] = nlohmann::ordered_json::array();
    for (const auto& e : p.Para)
      reply["Para"].push_back(nlohmann::ordered_json{
          {"ModuleName", e.ModuleName}, {"SubModuleName", e.SubModuleName}, {"ParaName", e.ParaName}, {"Value", e.Value}});
  }
  return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void answer(const UiRequestEvent& request, bool byUiKey, const char* replyType) {
  UiRequestEventPayload reply = request.Payload;
  for (auto& entry : reply.Para) {
    const std::string key = "/_" + entry.ModuleName + "/_" + entry.SubModuleName + "/" + entry.ParaName;
    const std::string dataKey = byUiKey ? lookup(data::UiToDataMap, key) : key;
    entry.Value = lookup(data::DataKVMap, dataKey);
    const bool isMute = (entry.SubModuleName == "output" || entry.SubModuleName == "outputTiny") && entry.ParaName == "mute";
    if (byUiKey && isMute) entry.Value = threeStateMute(entry, entry.Value);
  }
  mqtt::PublishMsg("/dm" + request.Client + replyType + reply.ResponseTopic, encodeReply(reply));
}

}  // namespace

void DataRequestHandle(const UiRequestEvent& request) { answer(request, true, "/dataResponse/"); }

void StatusRequestHandle(const UiRequestEvent& request) { answer(request, false, "/statusResponse/"); }

}  // namespace msg
