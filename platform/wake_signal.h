// A wake-up that is never lost: Notify before Wait makes Wait return at once.
// Lets one consumer sleep until any of several queues gets work.
#pragma once

#include <condition_variable>
#include <mutex>

namespace platform {

class WakeSignal {
 public:
  void Notify() {
    {
      std::lock_guard lock(mu_);
      pending_ = true;
    }
    cv_.notify_one();
  }

  // The same, or after the timeout; true when notified.
  template <class Duration>
  bool WaitFor(Duration timeout) {
    std::unique_lock lock(mu_);
    const bool notified = cv_.wait_for(lock, timeout, [&] { return pending_; });
    pending_ = false;
    return notified;
  }

  // Returns after a Notify that no earlier Wait consumed.
  void Wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return pending_; });
    pending_ = false;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool pending_ = false;
};

}  // namespace platform
