/*
 * Holds back clients' reads while a flag is set: Park lists a client under the mutex, and Resume
 * clears the flag and wakes those listed.
 */
#include "mqttBroker/vesk-zr56/broker/read_pause.h"

#include "mqttBroker/vesk-zr56/broker/client.h"

namespace broker {

void ReadPause::Pause() {
  std::lock_guard lock(mu_);
  paused_.store(true, std::memory_order_release);
}

void ReadPause::Resume() {
  std::vector<std::weak_ptr<Client>> waking;
  {
    std::lock_guard lock(mu_);
    if (!paused_.load(std::memory_order_relaxed)) return;
    paused_.store(false, std::memory_order_release);
    waking.swap(parked_);
  }
  for (auto& weak : waking)
    if (auto client = weak.lock()) client->ResumeReading();
}

bool ReadPause::Park(const std::shared_ptr<Client>& client) {
  if (!Paused()) return false;  // the common case takes no lock
  std::lock_guard lock(mu_);
  // Resume may have run since the unlocked test; a client parked now would miss that wake-up.
  if (!paused_.load(std::memory_order_relaxed)) return false;
  parked_.push_back(client);
  return true;
}

}  // namespace broker
