// Failed logins per (address, user): a growing wait before the next check,
// forgotten on success; at most two checks at once.
#include <gtest/gtest.h>

#include "mqttBroker/vesk-zr56/broker/login_throttle.h"

namespace broker {
namespace {

using Clock = LoginThrottle::Clock;
using std::chrono::seconds;

TEST(LoginThrottle, FailuresGrowThePairsWaitUpToItsBound) {
  LoginThrottle throttle;
  const Clock::time_point t0{};
  Clock::time_point now = t0, retry;
  const seconds waits[] = {seconds(1), seconds(2), seconds(4), seconds(8), seconds(8)};
  for (auto wait : waits) {
    ASSERT_TRUE(throttle.Begin("10.0.0.9", "engineer", now, retry));
    throttle.End("10.0.0.9", "engineer", false, now);
    EXPECT_FALSE(throttle.Begin("10.0.0.9", "engineer", now + wait - std::chrono::milliseconds(500), retry));
    EXPECT_EQ(retry, now + wait);
    // Another user from there, and the same user from elsewhere, are not held.
    ASSERT_TRUE(throttle.Begin("10.0.0.9", "guest", now, retry));
    throttle.End("10.0.0.9", "guest", true, now);
    ASSERT_TRUE(throttle.Begin("10.0.0.8", "engineer", now, retry));
    throttle.End("10.0.0.8", "engineer", true, now);
    now += wait;
  }
  // The right password after the wait is checked, and forgets the failures.
  ASSERT_TRUE(throttle.Begin("10.0.0.9", "engineer", now, retry));
  throttle.End("10.0.0.9", "engineer", true, now);
  ASSERT_TRUE(throttle.Begin("10.0.0.9", "engineer", now, retry));
  throttle.End("10.0.0.9", "engineer", false, now);
  EXPECT_FALSE(throttle.Begin("10.0.0.9", "engineer", now, retry));
  EXPECT_EQ(retry, now + seconds(1));
}

TEST(LoginThrottle, AtMostTwoChecksAtOnce) {
  LoginThrottle throttle;
  const Clock::time_point now{};
  Clock::time_point retry;
  ASSERT_TRUE(throttle.Begin("a", "u1", now, retry));
  ASSERT_TRUE(throttle.Begin("b", "u2", now, retry));
  EXPECT_FALSE(throttle.Begin("c", "u3", now, retry));
  EXPECT_EQ(retry, now + LoginThrottle::kBusyRetry);
  throttle.End("a", "u1", true, now);
  EXPECT_TRUE(throttle.Begin("c", "u3", now, retry));
}

TEST(LoginThrottle, ManyPairsStayBounded) {
  LoginThrottle throttle;
  Clock::time_point now{};
  Clock::time_point retry;
  for (size_t n = 0; n < 3 * LoginThrottle::kMaxPairs; ++n) {
    const std::string user = "u" + std::to_string(n);
    ASSERT_TRUE(throttle.Begin("a", user, now, retry));
    throttle.End("a", user, false, now);
    now += std::chrono::milliseconds(1);
  }
  // The newest failures are still held; room was made from the oldest.
  EXPECT_FALSE(throttle.Begin("a", "u" + std::to_string(3 * LoginThrottle::kMaxPairs - 1), now, retry));
  EXPECT_TRUE(throttle.Begin("a", "u0", now, retry));
}

}  // namespace
}  // namespace broker
