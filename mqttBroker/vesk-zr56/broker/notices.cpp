// Online and offline notices on "$SYS/broker/connection/clients/<id>".
#include <nlohmann/json.hpp>

#include "mqttBroker/vesk-zr56/broker/broker.h"
#include "platform/wall_clock.h"

namespace broker {

std::string PresencePayload(const std::string& clientId, bool online, std::chrono::system_clock::time_point when) {
  std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm utc{};
  gmtime_r(&t, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  // Keys in this order, no blanks; the ID is escaped as a JSON string.
  return "{\"clientID\":" + nlohmann::json(clientId).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
         ",\"online\":" + (online ? "true" : "false") + ",\"timestamp\":\"" + stamp + "\"}";
}

void PublishPresence(Broker& broker, const std::string& clientId, bool online) {
  auto m = std::make_shared<Message>();
  m->topic = "$SYS/broker/connection/clients/" + clientId;
  m->payload = PresencePayload(clientId, online, platform::WallClockNow());
  PublishMessage(broker, m);
}

}  // namespace broker
