/*
 * Keeps one lease per peer in a flat list and matches its filters against changed keys.
 * Subscribing adds a filter and restarts the lease; Expire drops entries whose lease ran out and
 * hands back their peers. Find returns a pointer into the list, so adding or removing a subscriber
 * invalidates it.
 */
#include "osc/subscribers.h"

#include <algorithm>

#include "osc/address.h"

namespace osc {

bool SubscriberWants(const Subscriber& s, const std::string& key) {
  return std::any_of(s.Filters.begin(), s.Filters.end(), [&](const auto& f) { return FilterMatches(f, key); });
}

SubscribeResult Subscribers::Subscribe(const Peer& who, const std::optional<std::string>& login,
                                       const std::string& filter, Clock::time_point now) {
  Subscriber* s = Find(who);
  const bool added = !s;
  if (added) {
    // Checked only for a new peer, so a full list still lets its sixteen renew.
    if (list_.size() >= kMaxSubscribers) return SubscribeResult::Full;
    list_.push_back(Subscriber{.Who = who, .Login = login});
    s = &list_.back();
  }
  if (std::find(s->Filters.begin(), s->Filters.end(), filter) == s->Filters.end()) {
    // Returns before the login and lease are touched: a refused ninth filter does not renew the
    // lease.
    if (s->Filters.size() >= kMaxFiltersPerSubscriber) return SubscribeResult::TooManyFilters;
    s->Filters.push_back(filter);
  }
  s->Login = login;
  s->LeaseEnd = now + kLease;
  return added ? SubscribeResult::Added : SubscribeResult::Renewed;
}

bool Subscribers::Unsubscribe(const Peer& who) {
  const auto before = list_.size();
  std::erase_if(list_, [&](const Subscriber& s) { return s.Who == who; });
  return list_.size() != before;
}

std::vector<Peer> Subscribers::Expire(Clock::time_point now) {
  std::vector<Peer> lapsed;
  std::erase_if(list_, [&](const Subscriber& s) {
    // A lease ending exactly now has lapsed: one taken at 0 s is gone at 10 s.
    if (s.LeaseEnd > now) return false;
    lapsed.push_back(s.Who);
    return true;
  });
  return lapsed;
}

Subscriber* Subscribers::Find(const Peer& who) {
  auto it = std::find_if(list_.begin(), list_.end(), [&](const Subscriber& s) { return s.Who == who; });
  return it == list_.end() ? nullptr : &*it;
}

}  // namespace osc
