// Packet handlers, one file each. They run on the client's strand, so one
// client's packets are processed one at a time in arrival order.
#pragma once

#include <memory>
#include <string_view>

#include "mqttBroker/vesk-zr56/broker/packet.h"

namespace broker {

struct Broker;
class Client;
using ClientPtr = std::shared_ptr<Client>;

void HandlePacket(Broker& broker, const ClientPtr& client, const FixedHeader& header, std::string_view body);

void HandleConnect(Broker& broker, const ClientPtr& client, uint8_t flags, std::string_view body);
void HandlePublish(Broker& broker, const ClientPtr& client, uint8_t flags, std::string_view body);
void HandlePubrel(Broker& broker, const ClientPtr& client, uint16_t packetId);
void HandlePuback(Broker& broker, const ClientPtr& client, uint16_t packetId);
void HandlePubrec(Broker& broker, const ClientPtr& client, uint16_t packetId);
void HandlePubcomp(Broker& broker, const ClientPtr& client, uint16_t packetId);
void HandleSubscribe(Broker& broker, const ClientPtr& client, uint8_t flags, std::string_view body);
void HandleUnsubscribe(Broker& broker, const ClientPtr& client, uint8_t flags, std::string_view body);

// Logs and closes a connection whose packet failed its checks.
void DropMalformed(Broker& broker, const ClientPtr& client, std::string_view what);

}  // namespace broker
