// Answers of a receiver to the QoS 1 and 2 messages the broker sent it.
#include "logger/logger.h"
#include "mqttBroker/vesk-zr56/broker/broker.h"
#include "mqttBroker/vesk-zr56/broker/client.h"
#include "mqttBroker/vesk-zr56/broker/handle.h"

namespace broker {

void HandlePuback(Broker&, const ClientPtr& client, uint16_t id) {
  auto& session = *client->session;
  std::lock_guard lock(session.mu);
  auto it = session.inflight.find(id);
  if (it == session.inflight.end() || it->second.qos != 1) {
    LOG_WARN("Duplicated PUBACK PacketId", client->info.clientId, id);
    return;
  }
  session.inflight.erase(it);
}

void HandlePubrec(Broker&, const ClientPtr& client, uint16_t id) {
  {
    auto& session = *client->session;
    std::lock_guard lock(session.mu);
    auto it = session.inflight.find(id);
    if (it != session.inflight.end() && it->second.qos == 2) {
      it->second.status = 1;
      it->second.timestamp = Clock::now();
    }
  }
  client->Send([id](std::string& out) { EncodeAck(out, PUBREL, id); });
}

void HandlePubcomp(Broker&, const ClientPtr& client, uint16_t id) {
  auto& session = *client->session;
  std::lock_guard lock(session.mu);
  auto it = session.inflight.find(id);
  if (it != session.inflight.end() && it->second.qos == 2) session.inflight.erase(it);
}

}  // namespace broker
