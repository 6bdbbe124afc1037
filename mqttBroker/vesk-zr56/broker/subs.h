// The subscription tree: one node per topic level, subscribers at the node of
// their filter's last level. Wildcard levels are ordinary children named "+"
// and "#", so matching walks at most three children per level. No walk
// recurses per level (see level_tree.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace broker {

struct Session;

struct Subscriber {
  std::shared_ptr<Session> session;
  uint8_t qos = 0;
  bool share = false;
  std::string groupName;  // shared subscriptions only
};

// What one message reaches: every plain subscriber (one entry per session,
// at the highest QoS among its matching filters) and every shared one.
struct Matches {
  std::vector<Subscriber> plain;
  std::vector<Subscriber> shared;
};

class SubscriptionTree {
 public:
  SubscriptionTree();
  ~SubscriptionTree();

  // Adds or replaces the session's subscription to the filter (shared ones
  // are told apart by group).
  void Add(std::string_view filter, const Subscriber& subscriber);
  void Remove(std::string_view filter, const Session* session, bool share, std::string_view groupName);
  void Match(std::string_view topic, Matches& out) const;
  size_t Size() const { return count_; }

 private:
  struct Node;
  void collect(const Node& root, std::string_view topic, Matches& out) const;
  std::unique_ptr<Node> root_;
  size_t count_ = 0;
};

}  // namespace broker
