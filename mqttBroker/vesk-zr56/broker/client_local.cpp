#include "mqttBroker/vesk-zr56/broker/client_local.h"

#include "logger/logger.h"

namespace broker {

LocalClient::LocalClient(Broker& b, asio::any_io_executor executor, Peer peer)
    : Client(b, std::move(executor), "in-process"), peer_(std::move(peer)) {}

void LocalClient::SendPackets(std::string packets) {
  asio::post(executor_, [self = std::static_pointer_cast<LocalClient>(shared_from_this()), bytes = std::move(packets)] {
    if (!self->Closing()) self->onRead({}, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  });
}

bool LocalClient::TakeMessage(const Message& message, const std::shared_ptr<Client>& from) {
  if (peer_.onMessage) deliver(message.topic, message.payload, from);
  return true;
}

void LocalClient::deliver(std::string topic, std::string payload, const std::shared_ptr<Client>& from) {
  try {
    peer_.onMessage(topic, std::move(payload), from);
  } catch (const std::exception& e) {
    LOG_ERROR("In-process client: message handler failed", topic, e.what());
  }
}

void LocalClient::writeSome() {
  // The output holds whole packets only: each encoder appends one.
  std::string_view out = outgoing();
  std::string replies;
  while (!out.empty()) {
    FixedHeader header;
    auto data = reinterpret_cast<const uint8_t*>(out.data());
    if (ParseFixedHeader(data, out.size(), header) != FrameStatus::Complete) {
      LOG_ERROR("In-process client: broken packet from the broker, rest dropped", out.size());
      break;
    }
    receive(header, out.substr(header.headerLength, header.remainingLength), replies);
    out.remove_prefix(header.headerLength + header.remainingLength);
  }
  if (!replies.empty() && !Closing()) onRead({}, reinterpret_cast<const uint8_t*>(replies.data()), replies.size());
  // As a socket write would: the next write starts from the completion, not from within this one.
  asio::post(executor_, [self = shared_from_this(), this] { onWritten({}); });
}

void LocalClient::receive(const FixedHeader& header, std::string_view body, std::string& replies) {
  switch (header.type) {
    case PUBLISH: {
      PublishPacket packet;
      if (DecodePublish(header.flags, body, packet) != DecodeError::None) {
        LOG_ERROR("In-process client: malformed PUBLISH from the broker");
        return;
      }
      const uint16_t id = packet.packetId;
      const uint8_t qos = packet.qos;
      // The answer goes out whatever the consumer does with the message: an
      // exchange left open would hold the window.
      if (peer_.onMessage) deliver(std::move(packet.topic), std::move(packet.payload), nullptr);
      if (qos == 1) EncodeAck(replies, PUBACK, id);
      if (qos == 2) EncodeAck(replies, PUBREC, id);
      return;
    }
    case PUBREC:
    case PUBREL: {
      // Second half of a QoS 2 exchange, as sender (PUBREC) or receiver (PUBREL).
      uint16_t id = 0;
      if (DecodeAck(header.type, header.flags, body, id) == DecodeError::None)
        EncodeAck(replies, header.type == PUBREC ? PUBREL : PUBCOMP, id);
      return;
    }
    case SUBACK:
      if (peer_.onSubscribed) peer_.onSubscribed();
      return;
    default:
      // CONNACK, PUBACK, PUBCOMP, PINGRESP: nothing to answer.
      return;
  }
}

void LocalClient::closeTransport() {
  if (peer_.onClosed) peer_.onClosed();
}

}  // namespace broker
