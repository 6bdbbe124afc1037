// The limit on a client's queued output and its overflow episodes.
#include <gtest/gtest.h>

#include "mqttBroker/vesk-zr56/broker/client_output_queue.h"

namespace broker {
namespace {

using Admit = ClientOutputQueue::Admit;

// Appends like Send (always) or SendDroppable (when admitted).
Admit offer(ClientOutputQueue& q, size_t bytes, bool droppable) {
  Admit a = droppable ? q.AdmitDroppable() : Admit::Yes;
  if (a == Admit::Yes) q.Pending().append(bytes, 'x');
  return a;
}

TEST(ClientOutputQueue, OverTheLimitDropsOnlyDroppableMessagesAndReportsOncePerEpisode) {
  ClientOutputQueue q(100);
  // Under the limit everything goes in; the bytes of a running write count too.
  EXPECT_EQ(offer(q, 60, true), Admit::Yes);
  ASSERT_TRUE(q.TakeForWrite());
  EXPECT_EQ(offer(q, 30, true), Admit::Yes);
  EXPECT_EQ(offer(q, 30, true), Admit::Yes);  // 90 queued: admitted, may pass the limit by one message
  EXPECT_EQ(q.Queued(), 120u);

  EXPECT_EQ(offer(q, 10, true), Admit::DropFirst);
  EXPECT_EQ(offer(q, 10, true), Admit::Drop);
  EXPECT_EQ(offer(q, 10, true), Admit::Drop);
  // Guaranteed messages and control packets are never refused.
  EXPECT_EQ(offer(q, 40, false), Admit::Yes);
  EXPECT_EQ(q.Queued(), 160u);

  // The write ends but 100 still wait: more than half the limit, still overflowing.
  EXPECT_EQ(q.WriteDone(), 0u);
  ASSERT_TRUE(q.TakeForWrite());
  EXPECT_EQ(offer(q, 10, true), Admit::Drop);
  // That write ends with nothing waiting: the episode is over, four were dropped.
  EXPECT_EQ(q.WriteDone(), 4u);
  EXPECT_FALSE(q.TakeForWrite());
  EXPECT_EQ(q.Queued(), 0u);

  // A new overflow is reported again, and counted afresh.
  EXPECT_EQ(offer(q, 100, true), Admit::Yes);
  EXPECT_EQ(offer(q, 1, true), Admit::DropFirst);
  ASSERT_TRUE(q.TakeForWrite());
  EXPECT_EQ(q.WriteDone(), 1u);
}

TEST(ClientOutputQueue, WritesTakeTheBytesInOrder) {
  ClientOutputQueue q(1000);
  q.Pending() += "ab";
  ASSERT_TRUE(q.TakeForWrite());
  q.Pending() += "cd";
  EXPECT_EQ(q.Writing(), "ab");
  EXPECT_EQ(q.WriteDone(), 0u);
  ASSERT_TRUE(q.TakeForWrite());
  EXPECT_EQ(q.Writing(), "cd");
  EXPECT_EQ(q.WriteDone(), 0u);
  EXPECT_FALSE(q.TakeForWrite());
}

TEST(ClientOutputQueue, MemoryIsGivenBackOnlyWhenNothingIsQueued) {
  ClientOutputQueue q(1 << 20);
  q.Pending().append(100000, 'x');
  q.ReleaseIdle();
  EXPECT_EQ(q.Pending().size(), 100000u);  // queued bytes are never lost
  ASSERT_TRUE(q.TakeForWrite());
  q.ReleaseIdle();
  EXPECT_EQ(q.Writing().size(), 100000u);
  q.WriteDone();
  ASSERT_GE(q.Pending().capacity() + q.Writing().capacity(), 100000u);  // kept between writes
  q.ReleaseIdle();
  EXPECT_LT(q.Pending().capacity() + q.Writing().capacity(), 100u);
}

}  // namespace
}  // namespace broker
