/*
 * Checks the bookkeeping behind OSC subscriptions and the limit on how often a source may send.
 * Subscribers keep a lease and a table of waiting values by key, filled by Offer and emptied of
 * lapsed leases by Expire. The current time is passed in, so the tests move through seconds
 * without waiting.
 */
#include <gtest/gtest.h>

#include "osc/rate_limit.h"
#include "osc/subscribers.h"

namespace osc_subscribers_test {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

osc::Datagram bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// Stands in for the read check where rights play no part.
auto everyone = [](const std::optional<std::string>&, const std::string&) { return true; };

// A lease lasts ten seconds from its last renewal. Fifteen of the sixteen lapse at 10 s; the one
// renewed at 9 s is still there at 18 s and goes at 19 s. That renewal also shows that a full list
// still accepts a peer it already holds.
TEST(OscSubscribers, LeasesLapseWithoutRenewalAndSixteenAtMost) {
  osc::Subscribers subs;
  const auto t0 = Clock::now();
  for (uint16_t port = 1; port <= 16; ++port)
    EXPECT_EQ(subs.Subscribe({1, port}, std::nullopt, "#", t0), osc::SubscribeResult::Added);
  EXPECT_EQ(subs.Subscribe({1, 17}, std::nullopt, "#", t0), osc::SubscribeResult::Full);
  EXPECT_EQ(subs.Subscribe({1, 1}, std::nullopt, "#", t0 + 9s), osc::SubscribeResult::Renewed);
  const auto lapsed = subs.Expire(t0 + 10s);
  EXPECT_EQ(lapsed.size(), 15u);
  ASSERT_EQ(subs.All().size(), 1u);
  EXPECT_EQ(subs.All()[0].Who, (osc::Peer{1, 1}));
  EXPECT_TRUE(subs.Expire(t0 + 18s).empty());
  EXPECT_EQ(subs.Expire(t0 + 19s).size(), 1u);
}

// A burst of changes leaves the latest value of each key, for the
// subscribers whose filters match and who may read it.
TEST(OscSubscribers, OnlyTheLatestValuePerKeyWaits) {
  osc::Subscribers subs;
  const auto t0 = Clock::now();
  subs.Subscribe({1, 1}, std::nullopt, "#", t0);
  subs.Subscribe({1, 2}, std::nullopt, "/_ch2/#", t0);
  subs.Subscribe({1, 3}, "guest", "#", t0);
  auto guestMayNot = [](const std::optional<std::string>& login, const std::string&) { return login != "guest"; };
  // Counts how often a value is encoded: three changes of ch1 and one of ch2 make 4, although the
  // last one goes to three subscribers.
  int made = 0;
  for (const char* value : {"a", "b", "c"})
    subs.Offer("/_ch1/_output/fader", guestMayNot, [&] {
      ++made;
      return bytesOf(value);
    });
  subs.Offer("/_ch2/_output/fader", everyone, [&] {
    ++made;
    return bytesOf("d");
  });
  EXPECT_EQ(made, 4);  // once per change, shared by the subscribers
  const auto& all = subs.All();
  ASSERT_EQ(all[0].Pending.size(), 2u);
  EXPECT_EQ(*all[0].Pending.at("/_ch1/_output/fader"), bytesOf("c"));
  ASSERT_EQ(all[1].Pending.size(), 1u);
  EXPECT_EQ(*all[1].Pending.at("/_ch2/_output/fader"), bytesOf("d"));
  // The guest was refused the ch1 changes by the read check; the ch2 change was offered with a
  // check that admits everyone.
  EXPECT_EQ(all[2].Pending.size(), 1u);
}

TEST(OscRateLimit, ABurstThenTheRatePerSourceAddress) {
  // The source may send 10 a second with a burst of 5. After the burst, 100 ms bring back exactly
  // one, so the second try at that time fails. Ten seconds would bring 100, but the bucket holds
  // 5.
  osc::SourceRates rates(10, 5, 2);
  const auto t0 = Clock::now();
  for (int n = 0; n < 5; ++n) EXPECT_TRUE(rates.Take(7, t0));
  EXPECT_FALSE(rates.Take(7, t0));
  EXPECT_TRUE(rates.Take(8, t0));  // another source has its own bucket
  EXPECT_TRUE(rates.Take(7, t0 + 100ms));
  EXPECT_FALSE(rates.Take(7, t0 + 100ms));
  EXPECT_NEAR(rates.Left(7, t0 + 10s), 5, 1e-9);  // never more than the burst
}

}  // namespace osc_subscribers_test
