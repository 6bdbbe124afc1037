#include "mqtt/inbound_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mqtt {
namespace {

std::vector<std::string> drain(InboundQueue& q) {
  std::vector<std::string> order;
  while (auto m = q.Pop()) order.push_back(std::to_string(m->source) + ":" + m->payload);
  return order;
}

TEST(InboundQueue, SourcesTakeTurnsAndEachKeepsItsOrder) {
  InboundQueue q({1000, 1 << 20});
  // A flood from source 1 arrives first; 2 and 3 come after it.
  for (int i = 0; i < 5; ++i) q.Push({1, "t", "f" + std::to_string(i)});
  q.Push({2, "t", "a0"});
  q.Push({2, "t", "a1"});
  q.Push({3, "t", "b0"});
  EXPECT_EQ(q.Sources(), 3u);
  EXPECT_EQ(drain(q), (std::vector<std::string>{"1:f0", "2:a0", "3:b0", "1:f1", "2:a1", "1:f2", "1:f3", "1:f4"}));
  EXPECT_EQ(q.Size(), 0u);
  EXPECT_EQ(q.Bytes(), 0u);
  EXPECT_EQ(q.Sources(), 0u) << "a source with nothing waiting holds no entry";
}

TEST(InboundQueue, ASourceArrivingDuringAFloodWaitsOneTurnOnly) {
  InboundQueue q({1000, 1 << 20});
  for (int i = 0; i < 100; ++i) q.Push({1, "t", "f"});
  ASSERT_EQ(q.Pop()->source, 1u);
  q.Push({2, "t", "echo"});
  ASSERT_EQ(q.Pop()->source, 1u);
  EXPECT_EQ(q.Pop()->payload, "echo");
}

// Full is reported once, when reached by count or by bytes; eased once, at half.
TEST(InboundQueue, ASourceIsReportedFullAtItsBoundAndEasedAtHalf) {
  struct Case {
    const char* what;
    InboundQueue::Bound bound;
    std::string payload;
    int fullAt;   // the push that reports full (1-based)
    int easedAt;  // the pop of that source that reports eased (1-based), after fullAt + 2 pushes
  };
  const Case cases[] = {
      {"by count", {4, 1 << 20}, "x", 4, 4},                // 6 waiting; eased at 2 left
      {"by bytes", {1000, 40}, std::string(9, 'x'), 4, 4},  // 10 bytes each: 40 at the 4th; eased at 20
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InboundQueue r(c.bound);
    for (int i = 1; i <= c.fullAt + 2; ++i) {
      EXPECT_EQ(r.Push({7, "t", c.payload}), i == c.fullAt) << "push " << i;  // counted: topic + payload
      if (i == 1) {
        EXPECT_FALSE(r.Push({8, "t", "o"})) << "another source is not affected";
      }
    }
    int pops = 0;
    bool eased = false;
    while (!eased) {
      auto m = r.Pop(&eased);
      ASSERT_TRUE(m);
      if (m->source == 7) ++pops;
      if (eased) {
        EXPECT_EQ(m->source, 7u);
      }
    }
    EXPECT_EQ(pops, c.easedAt);
    bool again = false;
    while (r.Pop(&again)) EXPECT_FALSE(again);
  }
}

TEST(InboundQueue, AfterEasingASourceIsReportedFullAgain) {
  InboundQueue q({3, 1 << 20});
  EXPECT_FALSE(q.Push({1, "t", "a"}));
  EXPECT_FALSE(q.Push({1, "t", "b"}));
  EXPECT_TRUE(q.Push({1, "t", "c"}));
  EXPECT_FALSE(q.Push({1, "t", "d"})) << "reported once while full";
  bool eased = false;
  q.Pop(&eased);
  q.Pop(&eased);
  EXPECT_FALSE(eased) << "2 of a bound of 3 is above half";
  q.Pop(&eased);
  EXPECT_TRUE(eased);
  EXPECT_FALSE(q.Push({1, "t", "e"}));
  EXPECT_TRUE(q.Push({1, "t", "f"})) << "full is reported anew after easing";
}

}  // namespace
}  // namespace mqtt
