// UNSUBSCRIBE: drop the filters, answer UNSUBACK, tell the hook.
#include "mqttBroker/vesk-zr56/broker/broker.h"
#include "mqttBroker/vesk-zr56/broker/client.h"
#include "mqttBroker/vesk-zr56/broker/handle.h"
#include "mqttBroker/vesk-zr56/broker/topic_depth.h"

namespace broker {

void HandleUnsubscribe(Broker& broker, const ClientPtr& client, uint8_t flags, std::string_view body) {
  UnsubscribePacket packet;
  if (DecodeUnsubscribe(flags, body, packet) != DecodeError::None) return DropMalformed(broker, client, "unsubscribe");
  auto& session = *client->session;
  std::vector<std::string> topics;
  {
    std::lock_guard lock(session.mu);
    for (const auto& filter : packet.filters) {
      // A filter refused here, or unknown to the session, is passed over without an error; the
      // UNSUBACK is sent regardless, as MQTT asks.
      if (!TopicDepthAdmitted(broker, client->info.clientId, "unsubscribe", filter)) continue;
      auto it = session.subscriptions.find(filter);
      if (it == session.subscriptions.end()) continue;
      {
        std::unique_lock subsLock(broker.subsMu);
        // Must run before the erase below, since the topic and group are read from the record that
        // it destroys.
        broker.subs.Remove(it->second.topic, &session, it->second.share, it->second.groupName);
      }
      session.subscriptions.erase(it);
    }
    // Taken under the same lock as the removals, so the hook is told exactly what was left after
    // this packet, even though it runs unlocked.
    topics = SessionTopics(session);
  }
  uint16_t id = packet.packetId;
  client->Send([id](std::string& out) { EncodeAck(out, UNSUBACK, id); });
  if (!client->Closing() && broker.hooks.ClientSubsCallback)
    broker.hooks.ClientSubsCallback(client->info.clientId, client->info.login, topics);
}

}  // namespace broker
