// The bounded queue of messages a session holds back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mqttBroker/vesk-zr56/broker/session_queue.h"

namespace broker {
namespace {

using Push = SessionQueue::Push;

// The topic counts towards the queue's byte limit as well, so message("a", 9) weighs 10 bytes.
QueuedMessage message(const std::string& topic, size_t payloadBytes) {
  auto m = std::make_shared<Message>();
  m->topic = topic;
  m->payload.assign(payloadBytes, 'x');
  return {m, 1, false};
}

std::vector<std::string> drain(SessionQueue& q) {
  std::vector<std::string> topics;
  while (!q.Empty()) {
    topics.push_back(q.Front().message->topic);
    q.PopFront();
  }
  return topics;
}

// DroppedOldestFirst marks the first drop since the queue last overflowed, DroppedOldest the later
// ones. In the third case 10 + 10 + 20 is over 25; losing "a" leaves 30, still too much, so "b"
// goes too. In the fourth, "b" exceeds the limit by itself but stays until "c" arrives.
TEST(SessionQueue, WhenFullTheOldestMakeRoomByCountOrBytes) {
  struct Case {
    const char* name;
    size_t maxMessages, maxBytes;
    std::vector<std::pair<std::string, size_t>> pushed;  // topic, payload bytes
    std::vector<Push> results;
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {"by count",
       3,
       1000,
       {{"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}, {"e", 1}},
       {Push::Kept, Push::Kept, Push::Kept, Push::DroppedOldestFirst, Push::DroppedOldest},
       {"c", "d", "e"}},
      // Topic and payload count: each message below is 10 bytes.
      {"by bytes",
       100,
       25,
       {{"a", 9}, {"b", 9}, {"c", 9}},
       {Push::Kept, Push::Kept, Push::DroppedOldestFirst},
       {"b", "c"}},
      {"a large one takes the place of several",
       100,
       25,
       {{"a", 9}, {"b", 9}, {"c", 19}},
       {Push::Kept, Push::Kept, Push::DroppedOldestFirst},
       {"c"}},
      {"one message is always kept",
       100,
       25,
       {{"a", 9}, {"b", 99}, {"c", 2}},
       {Push::Kept, Push::DroppedOldestFirst, Push::DroppedOldest},
       {"c"}},
  };
  for (const auto& c : cases) {
    SessionQueue q(c.maxMessages, c.maxBytes);
    std::vector<Push> results;
    for (const auto& [topic, bytes] : c.pushed) results.push_back(q.PushBack(message(topic, bytes)));
    EXPECT_EQ(results, c.results) << c.name;
    EXPECT_LE(q.Size(), c.maxMessages) << c.name;
    EXPECT_EQ(drain(q), c.kept) << c.name;
    // drain has emptied the queue, so a remainder here would mean that drops and pops do not
    // subtract what pushes added.
    EXPECT_EQ(q.Bytes(), 0u) << c.name;
  }
}

TEST(SessionQueue, AnEpisodeEndsWhenHalfEmptyAndCountsItsDrops) {
  SessionQueue q(4, 1000);
  // Six pushes into four places drop "a" and "b", which is the 2 that EndOverflow reports once the
  // queue is down to two messages.
  for (auto topic : {"a", "b", "c", "d", "e", "f"}) q.PushBack(message(topic, 0));
  EXPECT_EQ(q.EndOverflow(), 0u) << "still full";
  q.PopFront();
  EXPECT_EQ(q.EndOverflow(), 0u) << "three left: more than half";
  q.PopFront();
  EXPECT_EQ(q.EndOverflow(), 2u);
  EXPECT_EQ(q.EndOverflow(), 0u) << "reported once";
  // A new episode is reported again from its first drop.
  EXPECT_EQ(q.PushBack(message("g", 0)), Push::Kept);
  // "e" and "f" were left, so "g" and "h" fill the four places again and "i" is the first to cause
  // a drop.
  EXPECT_EQ(q.PushBack(message("h", 0)), Push::Kept);
  EXPECT_EQ(q.PushBack(message("i", 0)), Push::DroppedOldestFirst);
}

TEST(SessionQueue, KeepsOrderAcrossManyPushesAndPops) {
  // Neither limit is reached, so nothing may be dropped: all 5000 messages must come out in order,
  // although every third push is followed by a pop.
  SessionQueue q(5000, 1 << 20);
  std::vector<std::string> expected;
  for (int i = 0; i < 5000; ++i) {
    q.PushBack(message(std::to_string(i), 0));
    if (i % 3 == 0) {
      expected.push_back(q.Front().message->topic);
      q.PopFront();
    }
  }
  for (auto& t : drain(q)) expected.push_back(t);
  ASSERT_EQ(expected.size(), 5000u);
  for (int i = 0; i < 5000; ++i) EXPECT_EQ(expected[i], std::to_string(i));
}

}  // namespace
}  // namespace broker
