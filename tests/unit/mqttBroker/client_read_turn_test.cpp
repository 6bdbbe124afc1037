// One client's turn on the I/O thread is bounded: a publisher that has sent a
// flood of small packets does not keep the thread for all of it, so the other
// clients' reads and the echoes to them go on between its turns.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <memory>
#include <string>

#include "mqttBroker/vesk-zr56/broker/broker.h"
#include "mqttBroker/vesk-zr56/broker/client_stream.h"
#include "mqttBroker/vesk-zr56/broker/packet.h"
#include "mqttBroker/vesk-zr56/broker/read_turn.h"

namespace broker {
namespace {

TEST(ClientReadTurn, OneReadHandlesABoundedPartOfWhatIsWaiting) {
  Broker broker{Hooks{}};
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  asio::ip::tcp::socket peer(io), accepted(io);
  peer.connect(acceptor.local_endpoint());
  acceptor.accept(accepted);

  // CONNECT, then 60 KB of PINGREQs, all waiting before the broker reads.
  std::string bytes;
  ASSERT_TRUE(EncodeConnect(bytes, "flood", true, 0));
  const std::string pingreq("\xC0\x00", 2);
  for (int i = 0; i < 30000; ++i) bytes += pingreq;
  asio::write(peer, asio::buffer(bytes));

  auto client = std::make_shared<TcpClient>(broker, io.get_executor(), "test", std::move(accepted));
  client->Run();
  ASSERT_EQ(io.run_one(), 1u);  // one read turn

  // Each packet handled queued its answer (CONNACK, then a PINGRESP each).
  const size_t answered = client->QueuedOutput();
  EXPECT_GT(answered, 4u) << "the turn handled packets";
  EXPECT_LE(answered, 4 + kReadPerTurn) << "one turn took more than its share of the waiting bytes";
  CloseClient(broker, client, CloseReason::ReadFailed);
}

}  // namespace
}  // namespace broker
