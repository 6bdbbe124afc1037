/*
 * Runs the in-process MQTT client "dm" against a real broker that opens no ports. Messages travel
 * from an app's LocalClient through the broker to the dispatcher callback, which files them in one
 * shared inbox; mqtt::PublishMsg sends the other way, into the app's own inbox. Broker and inbox
 * are shared by the tests, so each test begins by clearing the inbox and waits until "dm" is
 * listed before it publishes. Deliveries happen on other threads, so results are awaited with a
 * deadline and then read under the inbox's lock.
 */
#include "mqtt/in_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/strand.hpp>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "mqtt/publish.h"
#include "mqttBroker/client_list.h"
#include "mqttBroker/hooks.h"
#include "mqttBroker/vesk-zr56/broker/broker.h"
#include "mqttBroker/vesk-zr56/broker/client_local.h"
#include "mqttBroker/vesk-zr56/broker/server.h"

namespace {

using namespace std::chrono_literals;

// What a client received, in order.
struct Inbox {
  // Guards messages; tests that read the vector directly take it too.
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::pair<std::string, std::string>> messages;

  void Add(std::string topic, std::string payload) {
    std::lock_guard lock(mu);
    messages.emplace_back(std::move(topic), std::move(payload));
    cv.notify_all();
  }
  bool WaitFor(size_t n) {
    std::unique_lock lock(mu);
    // Compares the total held, so messages that arrived before the call count as well. A caller
    // that needs an exact number has to check the size itself.
    return cv.wait_for(lock, 30s, [&] { return messages.size() >= n; });
  }
  void Clear() {
    std::lock_guard lock(mu);
    messages.clear();
  }
};

Inbox dispatched;  // what reached the dispatcher

// One broker without listeners for the whole test program, with the
// service's hooks, and "dm" attached to it; it lives as long as the process.
broker::Server& runningBroker() {
  // Built once, on the first call. release() gives up ownership without moving the server, so the
  // reference handed to SetupInProcess stays valid until the process ends.
  static broker::Server* server = [] {
    broker::Config config;
    config.httpPort = config.port = config.wsPort = "";
    std::string error;
    auto s =
        broker::Server::New(config, broker::Hooks{mqttBroker::ClientSubsChange, mqttBroker::ClientDisconnect}, error);
    s->Start();
    mqtt::SetupInProcess(
        {"", [](const std::string& t, const std::string& p, const mqtt::Publisher&) { dispatched.Add(t, p); }}, *s);
    return s.release();
  }();
  return *server;
}

// Sorted: the list keeps the broker's order.
std::vector<std::string> filtersOf(const std::string& id) {
  // An empty result means either that the client is not listed or that it has no filters.
  for (auto& c : mqttBroker::SnapshotClients()) {
    if (c.ID != id) continue;
    std::sort(c.Topics.begin(), c.Topics.end());
    return c.Topics;
  }
  return {};
}

bool waitUntil(const std::function<bool()>& condition) {
  for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;) {
    if (condition()) return true;
    std::this_thread::sleep_for(5ms);
  }
  // One last look, in case the condition came true during the final sleep.
  return condition();
}

// An app inside the process too: an ordinary client to the broker.
std::shared_ptr<broker::LocalClient> app(broker::Server& server, const std::string& id, Inbox& inbox,
                                         const std::vector<std::string>& filters) {
  // Shared between this function and the callback; a lambda that held the promise itself could not
  // be copied.
  auto subscribed = std::make_shared<std::promise<void>>();
  broker::LocalClient::Peer peer{
      [&inbox](std::string t, std::string p, auto&) { inbox.Add(std::move(t), std::move(p)); },
      [subscribed] { subscribed->set_value(); }, nullptr};
  auto client = std::make_shared<broker::LocalClient>(server.broker(), boost::asio::make_strand(server.io()), peer);
  client->Run();
  // Both packets go out in one piece, without waiting for the broker to accept the connection in
  // between.
  std::string packets;
  broker::EncodeConnect(packets, id, true, 0);
  broker::EncodeSubscribe(packets, 1, filters, 2);
  client->SendPackets(std::move(packets));
  // Without this wait a test could publish before the filters are in place and miss its own
  // messages.
  subscribed->get_future().wait();
  return client;
}

class InProcessClient : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = &runningBroker();
    dispatched.Clear();
  }
  // Other tests expect publications on the network client's queue.
  static void TearDownTestSuite() { mqtt::RouteToSink(nullptr); }

  broker::Server* server_ = nullptr;
};

TEST_F(InProcessClient, IsListedWithItsFiltersAndComesBackAfterAKick) {
  std::vector<std::string> all(std::begin(mqtt::kSubscriptions), std::end(mqtt::kSubscriptions));
  std::sort(all.begin(), all.end());
  ASSERT_TRUE(waitUntil([&] { return filtersOf("dm") == all; }));

  ASSERT_TRUE(broker::KickClient(server_->broker(), "dm"));
  EXPECT_TRUE(filtersOf("dm").empty()) << "a dropped client leaves the list at once";
  ASSERT_TRUE(waitUntil([&] { return filtersOf("dm") == all; })) << "it attaches again with its subscriptions";

  // And it receives again.
  Inbox none;
  // The sender only publishes, but app() waits for a subscription to complete, so it needs some
  // filter.
  auto sender = app(*server_, "app8", none, {"/unused"});
  std::string publish;
  ASSERT_TRUE(broker::EncodePublish(publish, "/client/app8/dataChange/_ch1/_input/mute", "1", 2, 1, false, false));
  sender->SendPackets(publish);
  ASSERT_TRUE(dispatched.WaitFor(1));
  std::lock_guard lock(dispatched.mu);
  EXPECT_EQ(dispatched.messages[0].first, "/client/app8/dataChange/_ch1/_input/mute");
}

TEST_F(InProcessClient, ABurstReachesTheDispatcherAndItsEchoesTheAppWholeAndInOrder) {
  Inbox echoes;
  auto app9 = app(*server_, "app9", echoes, {"/dm/app9/#"});
  // The test before may have kicked "dm"; a burst sent while it is detached would not reach the
  // dispatcher.
  ASSERT_TRUE(waitUntil([&] { return !filtersOf("dm").empty(); }));
  constexpr int kCount = 3000;
  std::string burst;
  // i is both payload and order mark. The packet ID i % 65535 + 1 stays within 1 to 65535, as MQTT
  // forbids 0, and for 3000 messages no ID repeats.
  for (int i = 0; i < kCount; ++i)
    ASSERT_TRUE(broker::EncodePublish(burst, "/client/app9/dataChange/_ch1/_output/fader", std::to_string(i), 2,
                                      static_cast<uint16_t>(i % 65535 + 1), false, false));
  app9->SendPackets(burst);
  // The dispatcher's echoes, published while the burst still arrives.
  std::thread echo([] {
    for (int i = 0; i < kCount; ++i) mqtt::PublishMsg("/dm/app9/dataChange/_ch1/_output/fader", std::to_string(i));
  });
  ASSERT_TRUE(dispatched.WaitFor(kCount));
  echo.join();
  ASSERT_TRUE(echoes.WaitFor(kCount));
  for (auto* inbox : {&dispatched, &echoes}) {
    std::lock_guard lock(inbox->mu);
    // WaitFor is content with more than kCount, so this is the check that finds a message
    // delivered twice.
    ASSERT_EQ(inbox->messages.size(), size_t{kCount});
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(inbox->messages[i].second, std::to_string(i)) << i;
  }
  // Every QoS 2 exchange is complete: nothing waits in flight for either side.
  auto session = [&](const std::string& id) {
    // Returns a copy of the map's entry, so sessionsMu is already released when the session's own
    // lock is taken below.
    std::lock_guard lock(server_->broker().sessionsMu);
    return server_->broker().sessions.at(id);
  };
  for (const char* id : {"dm", "app9"}) {
    auto s = session(id);
    // Polled because the closing QoS 2 acknowledgements can still be under way after the last
    // payload has arrived.
    EXPECT_TRUE(waitUntil([&] {
      std::lock_guard lock(s->mu);
      return s->inflight.empty() && s->awaitingRel.empty();
    })) << id;
  }
}

}  // namespace
