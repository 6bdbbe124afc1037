// The broker-wide budget for what offline persistent sessions hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <memory>
#include <string>
#include <vector>

#include "mqttBroker/vesk-zr56/broker/broker.h"
#include "tests/unit/mqttBroker/stalled_client.h"
#include "tests/unit/support/log_capture.h"

namespace broker {
namespace {

constexpr size_t kMessageBytes = 1000;  // topic and payload
// The budget is a whole number of messages, which lets the test state exact byte counts.
constexpr size_t kBudget = 10 * kMessageBytes;

MessagePtr message(const std::string& topic) {
  auto m = std::make_shared<Message>();
  m->topic = topic;
  // The payload makes up for the topic's length: a 5-byte topic gets 995 bytes, 1000 in total. A
  // topic longer than kMessageBytes would make the subtraction wrap.
  m->payload.assign(kMessageBytes - topic.size(), 'x');
  m->qos = 1;
  return m;
}

std::string topicOf(int prefix, int i) {
  // Starting at 100 keeps the number at three digits for indexes up to 899, as in "b/100".
  return std::string(1, char(prefix)) + "/" + std::to_string(100 + i);  // 5 bytes each
}

// Registers sessions directly in the broker's maps instead of connecting clients, so a test
// decides exactly when a session counts as offline.
class HeldBudgetTest : public ::testing::Test {
 protected:
  // A persistent session subscribed to filter; online with a client that never answers when online.
  std::shared_ptr<Session> session(const std::string& id, const std::string& filter, bool online) {
    auto s = std::make_shared<Session>(id, false, &broker.heldBudget);
    if (online) {
      auto client = std::make_shared<StalledClient>(broker, io);
      client->session = s;
      client->connected = true;
      s->client = client;
      clients.push_back(client);
    }
    {
      std::lock_guard lock(broker.sessionsMu);
      broker.sessions[id] = s;
    }
    std::unique_lock lock(broker.subsMu);
    broker.subs.Add(filter, Subscriber{s, 1, false, ""});
    return s;
  }
  void goOffline(Session& s) {
    // The client is dropped and the share recounted under one lock, because the recount depends on
    // whether a client is present.
    std::lock_guard lock(s.mu);
    s.client.reset();
    RecountHeld(s);
  }
  // The topics a session holds, oldest first: in flight, then queued.
  static std::vector<std::string> held(Session& s) {
    std::lock_guard lock(s.mu);
    std::vector<std::pair<uint64_t, std::string>> inflight;
    for (const auto& [id, e] : s.inflight) inflight.emplace_back(e.seq, e.message->topic);
    // In-flight entries are keyed by packet id, which need not follow age, so they are sorted by
    // sequence number.
    std::sort(inflight.begin(), inflight.end());
    std::vector<std::string> topics;
    for (const auto& [seq, topic] : inflight) topics.push_back(topic);
    std::vector<QueuedMessage> queued;
    // The queue is read by emptying it and is refilled in the same order below, so looking at a
    // session leaves its messages as they were.
    while (!s.queue.Empty()) {
      topics.push_back(s.queue.Front().message->topic);
      queued.push_back(s.queue.Front());
      s.queue.PopFront();
    }
    for (auto& q : queued) s.queue.PushBack(std::move(q));
    return topics;
  }
  void TearDown() override {
    std::lock_guard lock(broker.sessionsMu);
    // A session and its client refer to each other. Resetting the client breaks that link before
    // the sessions are dropped.
    for (auto& [id, s] : broker.sessions) {
      std::lock_guard sessionLock(s->mu);
      s->client.reset();
    }
    broker.sessions.clear();
  }

  // Declared before the clients and so destroyed after them, since they are built on this broker.
  Broker broker{Hooks{}, false, kDefaultMaxPacketSize, kBudget};
  asio::io_context io;
  std::vector<std::shared_ptr<StalledClient>> clients;
};

TEST_F(HeldBudgetTest, TheLargestOfflineHolderLosesItsOldestAndTheNewestSurvive) {
  testsupport::LogCapture log(logger::WarningLogger);
  auto big = session("big", "#", true);
  auto small = session("small", "s/#", false);
  auto online = session("online", "#", true);
  // Two in flight while big was online, then three for both offline sessions.
  for (int i = 0; i < 2; ++i) PublishMessage(broker, message(topicOf('b', i)));
  goOffline(*big);
  for (int i = 0; i < 3; ++i) PublishMessage(broker, message(topicOf('s', i)));
  // Big holds two messages from its online time and three new ones, small holds three: eight in
  // all.
  EXPECT_EQ(broker.heldBudget.Bytes(), 8 * kMessageBytes) << "the online session's window is not counted";
  for (int i = 0; i < 20; ++i) PublishMessage(broker, message(topicOf('x', i)));

  EXPECT_LE(broker.heldBudget.Bytes(), kBudget);
  EXPECT_EQ(held(*small), (std::vector<std::string>{topicOf('s', 0), topicOf('s', 1), topicOf('s', 2)}));
  std::vector<std::string> newest;
  // Small's three leave room for seven of the ten, so of the 20 new messages big keeps numbers 13
  // to 19. It received 25 and lost 18.
  for (int i = 13; i < 20; ++i) newest.push_back(topicOf('x', i));
  EXPECT_EQ(held(*big), newest) << "its in-flight ones were the oldest";
  EXPECT_EQ(held(*online).size(), 25u) << "an online session keeps to its own bounds only";

  // Back online, big's share leaves the budget; away again, it counts again.
  {
    std::lock_guard lock(big->mu);
    big->client = clients[0];
    RecountHeld(*big);
  }
  // Only small's three remain counted; big's seven return when it goes offline again.
  EXPECT_EQ(broker.heldBudget.Bytes(), 3 * kMessageBytes);
  goOffline(*big);
  EXPECT_EQ(broker.heldBudget.Bytes(), 10 * kMessageBytes);
  {
    std::lock_guard lock(big->mu);
    // Clearing a session must also give its share back, or the budget would stay charged for
    // messages that no longer exist.
    ClearSession(*big);
  }
  EXPECT_EQ(broker.heldBudget.Bytes(), 3 * kMessageBytes);

  // Counts how often the phrase occurs; 18 dropped messages must not produce 18 warnings.
  const std::string text = log.Text();
  size_t lines = 0;
  for (size_t at = text.find("oldest messages of the largest holder"); at != std::string::npos;
       at = text.find("oldest messages of the largest holder", at + 1))
    ++lines;
  EXPECT_EQ(lines, 1u) << "one line for the episode";
}

}  // namespace
}  // namespace broker
