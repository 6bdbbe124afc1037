// A client inside the broker's own process, without a socket. Messages for
// it are handed over as they are, with their publisher, and need no QoS
// exchange; anything else the broker writes to it is decoded straight from
// its output buffer and answered at once (PUBREC, PUBCOMP). What it sends is
// handed to its packet handlers as if it had been read from a connection. To
// every other client it is an ordinary one: listed, announced, subscribed,
// kicked like any other.
#pragma once

#include <functional>
#include <string>

#include "mqttBroker/vesk-zr56/broker/client.h"

namespace broker {

class LocalClient : public Client {
 public:
  struct Peer {
    // A message for the client, in each publisher's order, with that
    // publisher (none for the broker's and the service's own). Runs on the
    // publisher's thread with the client's session locked, one at a time, so
    // it must hand the message on, never wait.
    std::function<void(std::string topic, std::string payload, const std::shared_ptr<Client>& from)> onMessage;
    // The broker answered a SUBSCRIBE; runs on the strand.
    std::function<void()> onSubscribed;
    // The connection ended (kicked, taken over); runs on the strand.
    std::function<void()> onClosed;
  };

  LocalClient(Broker& broker, asio::any_io_executor executor, Peer peer);

  // Any thread: client packets, handled on the strand in the order given.
  void SendPackets(std::string packets);

  // What it is sent is handed on as it is written, and its consumer holds
  // the publishers back itself (ReadPause): no window needed.
  bool WindowBounded() const override { return false; }
  bool InProcess() const override { return true; }
  bool TakeMessage(const Message& message, const std::shared_ptr<Client>& from) override;

 protected:
  void readSome() override {}
  void writeSome() override;
  void closeTransport() override;

 private:
  // Hands a message to the consumer; a consumer's failure costs that message only.
  void deliver(std::string topic, std::string payload, const std::shared_ptr<Client>& from);
  // Decodes one packet the broker sent; appends the answer, if any, to replies.
  void receive(const FixedHeader& header, std::string_view body, std::string& replies);

  Peer peer_;
};

}  // namespace broker
