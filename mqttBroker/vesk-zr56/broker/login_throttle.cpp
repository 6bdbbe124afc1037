/*
 * Decides under one mutex whether a password check may start, and delays a pair's next check after
 * each failure. A Begin that returns true takes one of the kMaxChecks slots; End gives it back and
 * updates the pair. A refused Begin changes nothing, so no End belongs to it.
 */
#include "mqttBroker/vesk-zr56/broker/login_throttle.h"

#include <algorithm>

namespace broker {

bool LoginThrottle::Begin(const std::string& address, const std::string& user, Clock::time_point now,
                          Clock::time_point& retryAt) {
  std::lock_guard lock(mu_);
  auto it = pairs_.find({address, user});
  if (it != pairs_.end() && now < it->second.until) {
    retryAt = it->second.until;
    return false;
  }
  if (running_ >= kMaxChecks) {
    retryAt = now + kBusyRetry;
    return false;
  }
  ++running_;
  return true;
}

void LoginThrottle::End(const std::string& address, const std::string& user, bool passed, Clock::time_point now) {
  std::lock_guard lock(mu_);
  --running_;
  if (passed) {
    pairs_.erase({address, user});
    return;
  }
  // Room is made before the pair is looked up, so the entry written below cannot be the one
  // evicted.
  if (pairs_.size() >= kMaxPairs) makeRoom(now);
  Pair& pair = pairs_[{address, user}];
  Clock::duration delay = kFirstDelay;
  // With 0, 1, 2 or 3 earlier failures the delay is 1, 2, 4 or 8 seconds, and it stays at 8 after
  // that.
  for (int n = 0; n < pair.failures && delay < kMaxDelay; ++n) delay *= 2;
  pair.failures = std::min(pair.failures + 1, 64);
  pair.until = now + std::min<Clock::duration>(delay, kMaxDelay);
}

void LoginThrottle::makeRoom(Clock::time_point now) {
  // A pair outlasts its wait by kMaxDelay here, so a short break does not at once reset its count.
  std::erase_if(pairs_, [&](const auto& entry) { return entry.second.until + kMaxDelay <= now; });
  while (pairs_.size() >= kMaxPairs) {
    auto oldest = std::min_element(pairs_.begin(), pairs_.end(),
                                   [](const auto& a, const auto& b) { return a.second.until < b.second.until; });
    pairs_.erase(oldest);
  }
}

}  // namespace broker
