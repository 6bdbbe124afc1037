// A receiver's window of QoS 1/2 messages in flight, the queue behind it, and
// the retry that sends only what has left.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <memory>
#include <optional>
#include <string>

#include "mqttBroker/vesk-zr56/broker/broker.h"
#include "mqttBroker/vesk-zr56/broker/client.h"
#include "mqttBroker/vesk-zr56/broker/session.h"
#include "tests/unit/mqttBroker/stalled_client.h"

namespace broker {
namespace {

// Joins a session to a client whose writes end only when the test calls CompleteWrite, so what is
// in flight, queued or waiting in the output can be inspected at each step.
class SessionWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    client = std::make_shared<StalledClient>(broker, io);
    session = std::make_shared<Session>("slow", true);
    session->client = client;
    client->session = session;
    client->connected = true;
  }
  void TearDown() override {
    // Undoes the link made in SetUp, under the mutex that the helpers below also take to read the
    // session.
    std::lock_guard lock(session->mu);
    session->client.reset();
  }

  static MessagePtr message(size_t payloadBytes, const std::string& topic = "t") {
    auto m = std::make_shared<Message>();
    m->topic = topic;
    m->payload.assign(payloadBytes, 'x');
    m->qos = 1;
    return m;
  }
  void deliver(int count, size_t payloadBytes = 10) {
    // Deliver is called without session->mu held, while EndInflight and RetryInflight are called
    // with it held. The topics are the numbers from 0 up, so a topic tells a message's place in
    // the order.
    for (int i = 0; i < count; ++i) Deliver(*session, message(payloadBytes, std::to_string(i)), 1, false);
  }
  std::pair<size_t, size_t> inflightAndQueued() {
    std::lock_guard lock(session->mu);
    return {session->inflight.size(), session->queue.Size()};
  }
  // Answers the oldest message in flight; returns its topic.
  std::string answerOldest() {
    std::lock_guard lock(session->mu);
    // The map is not relied on to iterate in sending order; the lowest seq marks the oldest
    // message.
    auto oldest = session->inflight.begin();
    for (auto it = session->inflight.begin(); it != session->inflight.end(); ++it)
      if (it->second.seq < oldest->second.seq) oldest = it;
    std::string topic = oldest->second.message->topic;
    EXPECT_FALSE(EndInflight(*session, oldest->first, 2)) << "a PUBCOMP does not answer a QoS 1 message";
    EXPECT_TRUE(EndInflight(*session, oldest->first, 1));
    return topic;
  }
  std::string newestInflight() {
    std::lock_guard lock(session->mu);
    auto newest = session->inflight.begin();
    for (auto it = session->inflight.begin(); it != session->inflight.end(); ++it)
      if (it->second.seq > newest->second.seq) newest = it;
    return newest->second.message->topic;
  }
  // The caller passes the time, so a test can step past the retry interval without waiting for it.
  std::optional<Clock::duration> retry(Clock::time_point at) {
    std::lock_guard lock(session->mu);
    return RetryInflight(*session, at);
  }

  // Declared before the client, which is built on it, and so destroyed after it.
  Broker broker{Hooks{}};
  asio::io_context io;
  std::shared_ptr<StalledClient> client;
  std::shared_ptr<Session> session;
};

// In the second case two messages of just over a third of the byte limit fit and a third would
// pass it. In the last, one message of twice the limit goes out because nothing else is in flight,
// and the next one waits.
TEST_F(SessionWindow, TheWindowIsBoundedByCountAndBytesAndOneMessageAlwaysFits) {
  struct Case {
    size_t payload;
    size_t count;
    size_t inflight;
  };
  const Case cases[] = {
      {10, kMaxInflightMessages + 50, kMaxInflightMessages},
      {kMaxInflightBytes / 3 + 1, 4, 2},
      {kMaxInflightBytes * 2, 2, 1},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();  // a fresh session per case
    deliver(int(c.count), c.payload);
    EXPECT_EQ(inflightAndQueued(), std::make_pair(c.inflight, c.count - c.inflight)) << c.payload;
  }
}

TEST_F(SessionWindow, AnAnswerLetsTheNextQueuedMessageInAndQos0IsNeverHeld) {
  deliver(int(kMaxInflightMessages) + 50);
  EXPECT_EQ(answerOldest(), "0");
  // The answer freed one place and the first of the 50 queued messages took it at once, so the
  // window is full again. Topics start at 0, so that message is number kMaxInflightMessages.
  EXPECT_EQ(inflightAndQueued(), std::make_pair(kMaxInflightMessages, size_t(49)));
  EXPECT_EQ(newestInflight(), std::to_string(kMaxInflightMessages));
  Deliver(*session, message(10), 0, false);
  EXPECT_EQ(inflightAndQueued(), std::make_pair(kMaxInflightMessages, size_t(49)));
}

TEST_F(SessionWindow, AFullQueueDropsItsOldest) {
  deliver(int(kMaxInflightMessages + kMaxQueuedMessages) + 5);
  EXPECT_EQ(inflightAndQueued(), std::make_pair(kMaxInflightMessages, kMaxQueuedMessages));
  std::lock_guard lock(session->mu);
  // Five messages too many cost the queue its five oldest. Those in flight are not touched, so the
  // front moves on by five from the first one queued.
  EXPECT_EQ(session->queue.Front().message->topic, std::to_string(kMaxInflightMessages + 5));
}

TEST_F(SessionWindow, ARetrySendsOnlyWhatHasLeftNeverASecondCopyBehindTheFirst) {
  deliver(3, 1000);
  io.poll();  // the write of the three starts and does not end
  ASSERT_EQ(client->writes, 1u);
  const size_t queued = client->QueuedOutput();
  const auto first = Clock::now() + kRetryInterval;
  ASSERT_TRUE(retry(first));
  EXPECT_EQ(client->QueuedOutput(), queued) << "the copies still wait in the output";

  client->CompleteWrite();
  EXPECT_EQ(client->QueuedOutput(), 0u);
  ASSERT_TRUE(retry(first + kRetryInterval));
  // A resent copy is as long as the first, since the dup flag is only a bit in the header; an
  // equal size therefore means one copy of each message.
  EXPECT_EQ(client->QueuedOutput(), queued) << "written and unanswered: each is sent again, once";
  ASSERT_TRUE(retry(first + 2 * kRetryInterval));
  EXPECT_EQ(client->QueuedOutput(), queued);
}

TEST_F(SessionWindow, AMessageTheWireCannotCarryIsNotRoutedAtAll) {
  {
    std::unique_lock lock(broker.subsMu);
    // Subscribes the session to everything, so only the length of the topic decides whether a
    // message reaches it.
    broker.subs.Add("#", Subscriber{session, 1, false, ""});
  }
  PublishMessage(broker, message(10, std::string(0x10000, 't')));
  EXPECT_EQ(inflightAndQueued(), std::make_pair(size_t(0), size_t(0)));
  EXPECT_EQ(client->QueuedOutput(), 0u);
  // One byte shorter, the topic just fits its two-byte length, and the message goes in flight as
  // usual.
  PublishMessage(broker, message(10, std::string(0xFFFF, 't')));
  EXPECT_EQ(inflightAndQueued(), std::make_pair(size_t(1), size_t(0)));
  std::unique_lock lock(broker.subsMu);
  broker.subs.Remove("#", session.get(), false, "");
}

}  // namespace
}  // namespace broker
