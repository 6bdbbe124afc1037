// OSC subscribers: who hears the mixer's changes, under a lease that lapses
// unless renewed. Each subscriber keeps only the latest value per key until
// its next flush, so a burst (a scene recall, a fader swept by hand) sends
// each key at most once per flush interval.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "osc/peer.h"

namespace osc {

inline constexpr auto kLease = std::chrono::seconds(10);
inline constexpr size_t kMaxSubscribers = 16;
inline constexpr size_t kMaxFiltersPerSubscriber = 8;
// Latest value per key at most 50 times a second.
inline constexpr auto kFlushInterval = std::chrono::milliseconds(20);
inline constexpr int kMaxMeterHz = 20;

using Datagram = std::vector<uint8_t>;
using SharedBytes = std::shared_ptr<const Datagram>;

struct Subscriber {
  Peer Who{};
  std::optional<std::string> Login{};  // the rights user the source maps to
  std::vector<std::string> Filters{};  // "#" for every change
  std::chrono::steady_clock::time_point LeaseEnd{};
  std::chrono::steady_clock::time_point LastFlush{};
  std::map<std::string, SharedBytes> Pending{};  // key -> its latest message
  int MeterHz = 0;
  std::chrono::steady_clock::time_point NextMeter{};
};

enum class SubscribeResult { Added, Renewed, Full, TooManyFilters };

class Subscribers {
 public:
  using Clock = std::chrono::steady_clock;

  // Adds the filter (or renews the lease when it is there already); the lease
  // of every filter of the peer runs from now.
  SubscribeResult Subscribe(const Peer& who, const std::optional<std::string>& login, const std::string& filter,
                            Clock::time_point now);
  bool Unsubscribe(const Peer& who);
  // Removes the lapsed ones and returns them.
  std::vector<Peer> Expire(Clock::time_point now);

  Subscriber* Find(const Peer& who);
  std::vector<Subscriber>& All() { return list_; }
  bool Empty() const { return list_.empty(); }

  // The message for key goes to every subscriber whose filters match and
  // whose user may read it (mayRead), replacing what it still holds.
  template <class MayRead, class MakeMessage>
  void Offer(const std::string& key, MayRead mayRead, MakeMessage makeMessage);

 private:
  std::vector<Subscriber> list_;
};

bool SubscriberWants(const Subscriber& s, const std::string& key);

template <class MayRead, class MakeMessage>
void Subscribers::Offer(const std::string& key, MayRead mayRead, MakeMessage makeMessage) {
  SharedBytes message;
  for (auto& s : list_) {
    if (!SubscriberWants(s, key) || !mayRead(s.Login, key)) continue;
    if (!message) message = std::make_shared<const Datagram>(makeMessage());
    s.Pending[key] = message;
  }
}

}  // namespace osc
