// Dispatch of one received packet, and the two packets without a body.
#include "logger/logger.h"
#include "mqttBroker/vesk-zr56/broker/broker.h"
#include "mqttBroker/vesk-zr56/broker/client.h"
#include "mqttBroker/vesk-zr56/broker/handle.h"

namespace broker {

// The client ID is set only once a CONNECT is accepted; before that, the remote address is what
// tells connections apart in the log.
void DropMalformed(Broker& broker, const ClientPtr& client, std::string_view what) {
  LOG_ERROR("Client disconnected due to malformed packet", client->info.clientId, client->info.remoteAddress, what);
  CloseClient(broker, client, CloseReason::Malformed);
}

namespace {

void handleAck(Broker& broker, const ClientPtr& client, const FixedHeader& h, std::string_view body) {
  uint16_t id;
  // id has no starting value and may be read only after a successful decode. The type goes along
  // with the flags because MQTT gives PUBREL the flag bits 0010 and the other three 0000.
  if (DecodeAck(h.type, h.flags, body, id) != DecodeError::None) return DropMalformed(broker, client, "ack");
  switch (h.type) {
    case PUBACK: return HandlePuback(broker, client, id);
    case PUBREC: return HandlePubrec(broker, client, id);
    case PUBREL: return HandlePubrel(broker, client, id);
    // Stands for PUBCOMP: HandlePacket passes no other types than the four acknowledgements.
    default: return HandlePubcomp(broker, client, id);
  }
}

}  // namespace

void HandlePacket(Broker& broker, const ClientPtr& client, const FixedHeader& h, std::string_view body) {
  if (broker.debug) LOG_DEBUG("Received packet", client->info.clientId, int(h.type), h.remainingLength);
  // This also holds while a login waits for its delayed check. A PINGREQ sent in that time closes
  // the connection, and a further CONNECT reaches HandleConnect, which closes it too. Handlers
  // below this block can rely on client->session, which they use without a null check.
  if (!client->connected) {
    if (h.type != CONNECT) {
      LOG_ERROR("received msg that was not Connect", client->info.remoteAddress);
      CloseClient(broker, client, CloseReason::ProtocolError);
      return;
    }
    HandleConnect(broker, client, h.flags, body);
    return;
  }
  switch (h.type) {
    case CONNECT:
      // A second CONNECT on one connection breaks the protocol.
      LOG_ERROR("Second CONNECT on one connection, closed", client->info.clientId);
      CloseClient(broker, client, CloseReason::ProtocolError);
      return;
    case PUBLISH: return HandlePublish(broker, client, h.flags, body);
    case PUBACK:
    case PUBREC:
    case PUBREL:
    case PUBCOMP: return handleAck(broker, client, h, body);
    case SUBSCRIBE: return HandleSubscribe(broker, client, h.flags, body);
    case UNSUBSCRIBE: return HandleUnsubscribe(broker, client, h.flags, body);
    case PINGREQ:
      if (DecodeEmpty(h.flags, body) != DecodeError::None) return DropMalformed(broker, client, "pingreq");
      client->Send([](std::string& out) { EncodePingresp(out); });
      return;
    // MQTT has the will discarded after a proper DISCONNECT, so this close carries a reason of its
    // own, apart from the error cases.
    case DISCONNECT:
      if (DecodeEmpty(h.flags, body) != DecodeError::None) return DropMalformed(broker, client, "disconnect");
      CloseClient(broker, client, CloseReason::Disconnect);
      return;
    default:
      // Packets only a server sends, and the reserved types.
      return DropMalformed(broker, client, "unexpected packet type");
  }
}

}  // namespace broker
