// A broker connection for tests whose writes complete only when the test
// says so, as a peer that stops reading leaves them.
#pragma once

#include <boost/asio/io_context.hpp>
#include <cstdint>
#include <string>

#include "mqttBroker/vesk-zr56/broker/client.h"

namespace broker {

class StalledClient : public Client {
 public:
  StalledClient(Broker& broker, asio::io_context& io) : Client(broker, io.get_executor(), "test") {}
  void CompleteWrite() { onWritten({}); }
  // Bytes as if read from the connection.
  void Receive(const std::string& bytes) { onRead({}, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()); }
  size_t writes = 0;
  size_t reads = 0;

 protected:
  void readSome() override { ++reads; }
  void writeSome() override { ++writes; }
  void closeTransport() override {}
};

}  // namespace broker
