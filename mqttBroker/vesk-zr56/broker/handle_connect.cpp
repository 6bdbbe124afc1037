// CONNECT: validation, CONNACK, and the session.
#include <random>

#include "logger/logger.h"
#include "mqttBroker/vesk-zr56/broker/broker.h"
#include "mqttBroker/vesk-zr56/broker/client.h"
#include "mqttBroker/vesk-zr56/broker/handle.h"
#include "mqttBroker/vesk-zr56/broker/topic_depth.h"

namespace broker {
namespace {

// A client that sends an empty ID with a clean session gets one of its own.
std::string assignedClientId(Broker& broker) {
  std::lock_guard lock(broker.rngMu);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id = "auto-";
  for (int i = 0; i < 16; ++i) id.push_back(kHex[broker.rng() & 0xF]);
  return id;
}

}  // namespace

void HandleConnect(Broker& broker, const ClientPtr& client, uint8_t flags, std::string_view body) {
  if (client->info.loginWaiting) {
    LOG_ERROR("Second CONNECT while the first waits, closed", client->info.remoteAddress);
    return CloseClient(broker, client, CloseReason::ProtocolError);
  }
  ConnectPacket packet;
  if (DecodeConnect(flags, body, packet) != DecodeError::None) return DropMalformed(broker, client, "connect");
  auto code = ValidateConnect(packet);
  if (!code) return DropMalformed(broker, client, "connect");
  std::string clientId = packet.clientId.empty() ? assignedClientId(broker) : packet.clientId;
  // The broker would publish the will: a topic it refuses from a PUBLISH cannot be one.
  if (*code == Accepted && packet.will && !TopicDepthAdmitted(broker, clientId, "will", packet.will->topic))
    code = RefusedNotAuthorized;
  LoginThrottle::Clock::time_point retryAt;
  if (*code == Accepted) code = AdmitClient(broker.access, *client, packet, clientId, retryAt);
  if (*code == kAdmitLater) {
    // Handled again once its login may be checked; until then the client
    // gets no answer, and any other packet from it ends the connection.
    client->info.loginWaiting = true;
    client->RunAt(retryAt, [&broker, client, flags, copy = std::string(body)] {
      client->info.loginWaiting = false;
      if (client->Closing()) return;
      HandleConnect(broker, client, flags, copy);
      if (client->connected) client->AcceptFullPackets();
    });
    return;
  }
  if (*code != Accepted) {
    LOG_INFO("Connection refused", packet.clientId, client->info.remoteAddress, int(*code));
    client->Send([&](std::string& out) { EncodeConnack(out, false, *code); });
    CloseClient(broker, client, CloseReason::Refused);
    return;
  }
  auto& info = client->info;
  info.clientId = std::move(clientId);
  info.username = packet.username;
  info.keepAlive = packet.keepAlive;
  info.cleanSession = packet.cleanSession;
  if (packet.will) info.will = std::make_unique<Will>(std::move(*packet.will));
  if (!AttachClient(broker, client)) {
    LOG_WARN("Connection refused, client ID in use by another user", info.clientId, info.remoteAddress);
    client->Send([](std::string& out) { EncodeConnack(out, false, RefusedIdentifierRejected); });
    CloseClient(broker, client, CloseReason::Refused);
    return;
  }
  client->StartKeepAlive();
  if (broker.debug) LOG_DEBUG("Client connected", info.clientId, info.remoteAddress);
}

}  // namespace broker
