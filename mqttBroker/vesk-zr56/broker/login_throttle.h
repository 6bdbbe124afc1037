// Password guessing, slowed: failed logins per (address, user) make that
// pair's next check wait a growing delay, and no more than two checks run at
// once. The hash is slow on purpose; without this a client that guesses
// could keep the broker's threads, and the changes they carry, busy with it.
// A login that waits is checked after its wait, so the right password still
// gets in.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace broker {

class LoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr auto kFirstDelay = std::chrono::seconds(1);  // doubles with each failure in a row
  // Below the broker's CONNECT timeout, which a waiting login must not hit.
  static constexpr auto kMaxDelay = std::chrono::seconds(8);
  // While two checks run, another tries again this much later.
  static constexpr auto kBusyRetry = std::chrono::milliseconds(20);
  static constexpr int kMaxChecks = 2;
  // Pairs remembered; past this the ones whose delay is over are forgotten
  // first, then the oldest.
  static constexpr size_t kMaxPairs = 1024;

  // True when the check may run now (End must follow); false with the time
  // to ask again in retryAt.
  bool Begin(const std::string& address, const std::string& user, Clock::time_point now, Clock::time_point& retryAt);
  // After a Check: a failure doubles the pair's delay, a success forgets it.
  void End(const std::string& address, const std::string& user, bool passed, Clock::time_point now);

 private:
  struct Pair {
    int failures = 0;
    Clock::time_point until;  // no check before
  };
  void makeRoom(Clock::time_point now);

  std::mutex mu_;
  int running_ = 0;                                            // guarded by mu_
  std::map<std::pair<std::string, std::string>, Pair> pairs_;  // guarded by mu_
};

}  // namespace broker
