// PUBLISH from a client, and the PUBREL that ends an incoming QoS 2 flow.
#include "logger/logger.h"
#include "mqttBroker/vesk-zr56/broker/broker.h"
#include "mqttBroker/vesk-zr56/broker/client.h"
#include "mqttBroker/vesk-zr56/broker/handle.h"
#include "mqttBroker/vesk-zr56/broker/topic_depth.h"

namespace broker {
namespace {

MessagePtr toMessage(PublishPacket& p) {
  auto m = std::make_shared<Message>();
  m->topic = std::move(p.topic);
  m->payload = std::move(p.payload);
  m->qos = p.qos;
  m->retain = p.retain;
  return m;
}

// Registers an incoming QoS 2 identifier. A repeat of one still waiting for
// its PUBREL is the sender's resend of a message already delivered: it gets
// its PUBREC again but is not delivered twice.
bool registerAwaitingRel(Session& session, Client& client, uint16_t id) {
  std::lock_guard lock(session.mu);
  auto [it, fresh] = session.awaitingRel.try_emplace(id, Clock::now());
  if (fresh) client.ArmAwaitRel();
  return fresh;
}

}  // namespace

void HandlePublish(Broker& broker, const ClientPtr& client, uint8_t flags, std::string_view body) {
  PublishPacket packet;
  if (DecodePublish(flags, body, packet) != DecodeError::None) return DropMalformed(broker, client, "publish");
  if (broker.debug) LOG_DEBUG("Publish", client->info.clientId, packet.topic, int(packet.qos), packet.packetId);
  // A refused message is dropped but acknowledged as any other: the sender
  // would otherwise send it again for ever.
  const bool allowed = TopicDepthAdmitted(broker, client->info.clientId, "publish", packet.topic) &&
                       PublishAllowed(*client, packet.topic);
  switch (packet.qos) {
    case 0:
      if (allowed) PublishMessage(broker, toMessage(packet), client);
      return;
    case 1: {
      uint16_t id = packet.packetId;
      client->Send([id](std::string& out) { EncodeAck(out, PUBACK, id); });
      if (allowed) PublishMessage(broker, toMessage(packet), client);
      return;
    }
    case 2: {
      uint16_t id = packet.packetId;
      bool fresh = registerAwaitingRel(*client->session, *client, id);
      client->Send([id](std::string& out) { EncodeAck(out, PUBREC, id); });
      if (fresh && allowed) PublishMessage(broker, toMessage(packet), client);
      return;
    }
    default:
      // QoS 3 breaks the wire format: the connection goes.
      return DropMalformed(broker, client, "publish with unknown qos");
  }
}

void HandlePubrel(Broker&, const ClientPtr& client, uint16_t id) {
  {
    auto& session = *client->session;
    std::lock_guard lock(session.mu);
    if (session.awaitingRel.erase(id) == 0) LOG_WARN("The PUBREL PacketId is not found", client->info.clientId, id);
  }
  client->Send([id](std::string& out) { EncodeAck(out, PUBCOMP, id); });
}

}  // namespace broker
