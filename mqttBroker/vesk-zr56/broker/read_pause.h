// Back-pressure towards the publishers: while the in-process client's
// consumer lags, connections stop reading after the packets they have, so a
// flood of publications waits in the publishers' sockets (and their TCP
// windows) instead of growing the service's memory.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace broker {

class Client;

class ReadPause {
 public:
  // Any thread; both may be called repeatedly.
  void Pause();
  void Resume();

  // After a client's read was handled: true when reading is paused, and the
  // client is then held until Resume makes it read again.
  bool Park(const std::shared_ptr<Client>& client);

  bool Paused() const { return paused_.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> paused_{false};
  std::mutex mu_;
  std::vector<std::weak_ptr<Client>> parked_;  // guarded by mu_
};

}  // namespace broker
