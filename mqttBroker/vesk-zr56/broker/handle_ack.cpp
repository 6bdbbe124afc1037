// Answers of a receiver to the QoS 1 and 2 messages the broker sent it.
#include "logger/logger.h"
#include "mqttBroker/vesk-zr56/broker/broker.h"
#include "mqttBroker/vesk-zr56/broker/client.h"
#include "mqttBroker/vesk-zr56/broker/handle.h"

namespace broker {

// The 1 is the QoS of the flow being ended; an identifier without such a flow is logged and the
// connection stays.
void HandlePuback(Broker&, const ClientPtr& client, uint16_t id) {
  auto& session = *client->session;
  std::lock_guard lock(session.mu);
  if (!EndInflight(session, id, 1)) LOG_WARN("Duplicated PUBACK PacketId", client->info.clientId, id);
}

// The QoS 2 flow goes on after this and ends with PUBCOMP.
void HandlePubrec(Broker&, const ClientPtr& client, uint16_t id) {
  auto& session = *client->session;
  std::lock_guard lock(session.mu);
  ReleaseInflight(session, *client, id);
}

void HandlePubcomp(Broker&, const ClientPtr& client, uint16_t id) {
  auto& session = *client->session;
  std::lock_guard lock(session.mu);
  // The result is ignored, so an unknown identifier passes without a log line here.
  EndInflight(session, id, 2);
}

}  // namespace broker
