// A consumer that throws on one message costs that message only: the broker's
// thread goes on, the exchange is answered, and the next message arrives.
#include <gtest/gtest.h>

#include <boost/asio/strand.hpp>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "mqttBroker/vesk-zr56/broker/client_local.h"
#include "mqttBroker/vesk-zr56/broker/server.h"

namespace broker {
namespace {

TEST(HandlerFailure, AThrowingConsumerLosesOneMessageNotTheBroker) {
  Config config;
  // An empty port means off, so these listeners stay closed and the test cannot collide with
  // another broker on the machine.
  config.httpPort = config.port = config.wsPort = "";
  std::string error;
  auto server = Server::New(config, Hooks{}, error);
  ASSERT_TRUE(server) << error;
  server->Start();

  std::promise<void> subscribed;
  std::promise<std::string> second;
  int seen = 0;  // one message at a time
  // Only the second call fulfils the promise. Were the first message delivered again after the
  // throw, that call would carry "first" and the comparison below would fail.
  LocalClient::Peer peer{[&](std::string, std::string payload, auto&) {
                           if (++seen == 1) throw std::runtime_error("consumer failed");
                           second.set_value(payload);
                         },
                         [&] { subscribed.set_value(); }, nullptr};
  auto client = std::make_shared<LocalClient>(server->broker(), asio::make_strand(server->io()), peer);
  client->Run();
  std::string packets;
  ASSERT_TRUE(EncodeConnect(packets, "consumer", true, 0));
  ASSERT_TRUE(EncodeSubscribe(packets, 1, {"t"}, 2));
  client->SendPackets(std::move(packets));
  // Publishing has to wait for the subscription, because a message sent before it would find no
  // subscriber and the test would wait in vain.
  ASSERT_EQ(subscribed.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);

  for (const char* payload : {"first", "second"}) {
    auto m = std::make_shared<Message>();
    m->topic = "t";
    m->payload = payload;
    // QoS 2 takes several steps per message, so a throw in the middle could leave an exchange
    // open.
    m->qos = 2;
    PublishMessage(server->broker(), m);
  }
  auto got = second.get_future();
  ASSERT_EQ(got.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(got.get(), "second");
  // Both exchanges complete: nothing is left in flight.
  auto session = client->session;
  // The payload reaches the consumer before its exchange is finished, hence the polling. The lock
  // is released before each sleep so the broker's thread can take it and remove the entry.
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);;) {
    {
      std::lock_guard lock(session->mu);
      if (session->inflight.empty()) break;
    }
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "an exchange was left open";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  KickClient(server->broker(), "consumer");
}

}  // namespace
}  // namespace broker
