/*
 * Answers a client's question of what it may change by publishing one JSON reply. The reply topic
 * is checked before any other work; then the store's keys are walked for "Write" and the rows
 * asked for are filtered for "Command". Nothing is stored, but the store maps are read along the
 * way, so they must not change during the call.
 */
#include "msg/rights_request.h"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "data/store.h"
#include "logger/limit_episode.h"
#include "logger/logger.h"
#include "mqtt/publish.h"
#include "msg/key_rights.h"

namespace msg {
namespace {

logger::LimitEpisode longRightsTopics;

// Every key of the store the user may change and the UI keys that name them;
// "#" alone when that is every key, which keeps the engineer's answer short.
nlohmann::ordered_json writableKeys(const RightsUser& user) {
  auto keys = nlohmann::ordered_json::array();
  bool all = true;
  for (const auto& [dataKey, value] : data::DataKVMap) {
    if (!MayUserWriteKey(user, dataKey)) {
      all = false;
      continue;
    }
    keys.push_back(dataKey);
    auto uiKeys = data::DataToUiMap.find(dataKey);
    if (uiKeys == data::DataToUiMap.end()) continue;
    // A UI key spelled like its data key is listed already.
    for (const auto& uiKey : uiKeys->second)
      if (uiKey != dataKey) keys.push_back(std::string(uiKey));
  }
  return all ? nlohmann::ordered_json::array({"#"}) : keys;
}

// Module "scene", submodule "default" and parameter "load" give "/_scene/_default/load", the form
// the command patterns match.
std::string commandRow(const DataRequest& entry) {
  return "/_" + entry.ModuleName + "/_" + entry.SubModuleName + "/" + entry.ParaName;
}

// user: none for the service's own parts, which may run every row.
nlohmann::ordered_json runnableCommands(const EventUser* user, const std::vector<DataRequest>& asked) {
  auto rows = nlohmann::ordered_json::array();
  for (const auto& entry : asked) {
    const std::string row = commandRow(entry);
    if (!user || MayUserRunCommand(user->Login, row)) rows.push_back(row);
  }
  return rows;
}

}  // namespace

void RightsRequestHandle(const UiRequestEvent& request, const EventUser* user) {
  const std::string topic = "/dm" + request.Client + "/rightsResponse/" + request.Payload.ResponseTopic;
  if (topic.size() > mqtt::kMaxTopicBytes) {
    if (uint64_t before = 0; longRightsTopics.Bite(&before))
      LOG_WARN("Request refused, reply topic too long:", request.Client + request.EventType, topic.size(),
               "refused in the episode before:", before);
    return;
  }
  // Two cases stay apart: no user at all means the service itself, while a user with an empty
  // Login is a client without a login.
  const RightsUser login = user ? user->Login : RightsUser{};
  nlohmann::ordered_json reply;
  reply["ResponseTopic"] = request.Payload.ResponseTopic;
  reply["User"] = login ? nlohmann::ordered_json(*login) : nlohmann::ordered_json(nullptr);
  reply["Write"] = user ? writableKeys(login) : nlohmann::ordered_json::array({"#"});
  reply["Command"] = runnableCommands(user, request.Payload.Para);
  // Bytes that are not valid UTF-8 are replaced, since dump would otherwise throw.
  mqtt::PublishMsg(topic, reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace msg
