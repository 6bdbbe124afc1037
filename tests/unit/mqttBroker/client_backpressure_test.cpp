// A client that sends but does not read: its answers pile up in its output,
// and past the output limit the broker stops reading from it until they drain.
// A client that publishes faster than its consumer takes the messages is held
// back the same way, alone.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <memory>
#include <string>

#include "mqttBroker/vesk-zr56/broker/broker.h"
#include "mqttBroker/vesk-zr56/broker/client_output_queue.h"
#include "mqttBroker/vesk-zr56/broker/packet.h"
#include "tests/unit/mqttBroker/stalled_client.h"

namespace broker {
namespace {

TEST(ClientBackpressure, ReadingWaitsWhileTheOutputIsOverItsLimitAndResumesAtHalf) {
  Broker broker{Hooks{}};
  asio::io_context io;
  auto client = std::make_shared<StalledClient>(broker, io);
  client->connected = true;
  const std::string pingreq("\xC0\x00", 2);  // answered by a 2-byte PINGRESP

  std::string few;
  for (int i = 0; i < 1000; ++i) few += pingreq;
  client->Receive(few);
  EXPECT_EQ(client->reads, 1u) << "under the limit it reads on";
  io.poll();  // a write of the answers starts and does not end
  ASSERT_EQ(client->writes, 1u);

  std::string many;
  for (size_t i = 0; i < kMaxQueuedOutputBytes / 2 + 1; ++i) many += pingreq;
  client->Receive(many);
  EXPECT_GT(client->QueuedOutput(), kMaxQueuedOutputBytes);
  EXPECT_EQ(client->reads, 1u) << "over the limit it does not read";

  client->CompleteWrite();  // the first write ends; the rest is still over half the limit
  EXPECT_EQ(client->reads, 1u);
  client->CompleteWrite();  // the second write takes the rest
  EXPECT_EQ(client->reads, 2u) << "drained: it reads again";
}

// The consumer of a client's publications (the service's dispatcher) holds
// that client alone back: it stops reading after a read that published, and
// reads on when released. A client that only acknowledges is never held.
TEST(ClientBackpressure, AConsumerHoldStopsReadingAfterAPublicationUntilReleased) {
  Broker broker{Hooks{}};
  asio::io_context io;
  auto client = std::make_shared<StalledClient>(broker, io);
  client->connected = true;
  const std::string pingreq("\xC0\x00", 2);
  std::string publish;
  ASSERT_TRUE(EncodePublish(publish, "t", "x", 0, 0, false, false));

  client->HoldReading();
  client->Receive(pingreq);
  EXPECT_EQ(client->reads, 1u) << "a read without a publication goes on";
  client->Receive(publish);
  EXPECT_EQ(client->reads, 1u) << "held after a publication";
  io.poll();
  EXPECT_EQ(client->reads, 1u);
  client->ReleaseHold();
  io.restart();
  io.poll();
  EXPECT_EQ(client->reads, 2u) << "released: it reads again";

  client->HoldReading();
  client->ReleaseHold();  // eased before the next read: nothing to stop
  client->Receive(publish);
  EXPECT_EQ(client->reads, 3u);
  client->ReleaseHold();  // a release without a hold reads nothing twice
  io.restart();
  io.poll();
  EXPECT_EQ(client->reads, 3u);
}

}  // namespace
}  // namespace broker
