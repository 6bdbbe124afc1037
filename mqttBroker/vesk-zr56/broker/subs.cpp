/*
 * Keeps subscriptions in a tree with one node per filter level and finds who a published topic
 * reaches. Add and Remove both walk the filter with forEachLevel and identify an entry with
 * sameSubscription, so count_ moves only when a distinct subscription appears or goes. Match
 * clears its output, lets collect gather entries from the exact, "+" and "#" branches, then cuts
 * the plain ones down to one per session. Filters are not validated here.
 */
#include "mqttBroker/vesk-zr56/broker/subs.h"

#include <algorithm>

#include "mqttBroker/vesk-zr56/broker/level_tree.h"

namespace broker {

struct SubscriptionTree::Node {
  // Lets a level be looked up as a string_view, without a copy.
  struct StringHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  // Lookup by string_view needs both the transparent hash and the transparent std::equal_to<>;
  // with either missing, find would demand a std::string.
  std::unordered_map<std::string, std::unique_ptr<Node>, StringHash, std::equal_to<>> children;
  std::vector<Subscriber> subscribers;

  Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  // Plain unique_ptr destruction would nest one destructor call per level, so the children are
  // handed to ReleaseChildrenFlat first.
  ~Node() { ReleaseChildrenFlat(*this); }

  Node* child(std::string_view level) const {
    auto it = children.find(level);
    return it == children.end() ? nullptr : it->second.get();
  }
};

namespace {

// Calls f for each level of a topic or filter ("a//b" has an empty middle level).
template <class F>
void forEachLevel(std::string_view text, F&& f) {
  // Empty text still yields one empty level, and "a/" yields "a" and then an empty one, because
  // substr at exactly the end is allowed.
  size_t start = 0;
  for (;;) {
    size_t end = text.find('/', start);
    if (end == std::string_view::npos) {
      f(text.substr(start));
      return;
    }
    f(text.substr(start, end - start));
    start = end + 1;
  }
}

// The group counts only for shared entries, so one session can hold a plain subscription and one
// per group on the same filter.
bool sameSubscription(const Subscriber& s, const Session* session, bool share, std::string_view group) {
  return s.session.get() == session && s.share == share && (!share || s.groupName == group);
}

}  // namespace

SubscriptionTree::SubscriptionTree() : root_(std::make_unique<Node>()) {}
// Defined here because destroying root_ needs the complete Node, which the header only declares.
SubscriptionTree::~SubscriptionTree() = default;

void SubscriptionTree::Add(std::string_view filter, const Subscriber& subscriber) {
  Node* node = root_.get();
  forEachLevel(filter, [&](std::string_view level) {
    auto it = node->children.find(level);
    if (it == node->children.end()) it = node->children.emplace(std::string(level), std::make_unique<Node>()).first;
    node = it->second.get();
  });
  for (auto& s : node->subscribers) {
    if (sameSubscription(s, subscriber.session.get(), subscriber.share, subscriber.groupName)) {
      // The other fields that identify the entry already agree, so a repeated subscription only
      // changes its QoS and count_ stays.
      s.qos = subscriber.qos;
      return;
    }
  }
  node->subscribers.push_back(subscriber);
  ++count_;
}

void SubscriptionTree::Remove(std::string_view filter, const Session* session, bool share, std::string_view groupName) {
  // Remember the path so emptied nodes can be pruned on the way back.
  std::vector<std::pair<Node*, std::string_view>> path;
  Node* node = root_.get();
  bool found = true;
  forEachLevel(filter, [&](std::string_view level) {
    // forEachLevel cannot be stopped early, so after a miss the remaining levels are passed over.
    if (!found) return;
    Node* next = node->child(level);
    if (!next) {
      found = false;
      return;
    }
    path.emplace_back(node, level);
    node = next;
  });
  if (!found) return;
  auto& subs = node->subscribers;
  auto it = std::find_if(subs.begin(), subs.end(),
                         [&](const Subscriber& s) { return sameSubscription(s, session, share, groupName); });
  if (it == subs.end()) return;
  subs.erase(it);
  --count_;
  // Goes from the deepest node up and stops at the first one still in use: removing "a/b/c" while
  // "a/b" has a subscriber drops only "c". The path holds parents, so the root itself is never
  // erased.
  for (auto p = path.rbegin(); p != path.rend(); ++p) {
    auto child = p->first->children.find(p->second);
    if (!child->second->subscribers.empty() || !child->second->children.empty()) break;
    p->first->children.erase(child);
  }
}

void SubscriptionTree::collect(const Node& root, std::string_view topic, Matches& out) const {
  auto add = [&](const Node& n) {
    for (const auto& s : n.subscribers) (s.share ? out.shared : out.plain).push_back(s);
  };
  // Leading wildcards do not reach "$" topics.
  const bool dollar = !topic.empty() && topic[0] == '$';
  // Nodes still to visit, with the start of the topic level they match; a
  // work list rather than recursion, as a topic may have any number of levels.
  struct Step {
    const Node* node;
    size_t start;
  };
  // Each thread keeps its own list, whose capacity is reused by the next call.
  thread_local std::vector<Step> steps;
  steps.clear();
  steps.push_back({&root, 0});
  while (!steps.empty()) {
    const Step step = steps.back();
    steps.pop_back();
    const Node& node = *step.node;
    // Later levels start at 1 or more, so start 0 means the first level: "$x/y" is reached by
    // "$x/#" but not by "#" or "+/y".
    const bool wildcardsReach = step.start != 0 || !dollar;
    if (wildcardsReach) {
      if (const Node* hash = node.child("#")) add(*hash);
    }
    // For "a/b" the first step has end 1 and level "a" and pushes start 2; the second finds no
    // slash, takes "b" and adds subscribers.
    size_t end = topic.find('/', step.start);
    std::string_view level =
        topic.substr(step.start, end == std::string_view::npos ? std::string_view::npos : end - step.start);
    auto descend = [&](const Node& next) {
      if (end == std::string_view::npos) {
        add(next);
        // "a/#" also matches "a".
        if (const Node* hash = next.child("#")) add(*hash);
      } else {
        steps.push_back({&next, end + 1});
      }
    };
    if (const Node* exact = node.child(level)) descend(*exact);
    if (wildcardsReach) {
      if (const Node* plus = node.child("+")) descend(*plus);
    }
  }
}

void SubscriptionTree::Match(std::string_view topic, Matches& out) const {
  out.plain.clear();
  out.shared.clear();
  collect(*root_, topic, out);
  // One delivery per session, at the highest granted QoS of its filters.
  if (out.plain.size() > 1) {
    auto& v = out.plain;
    // Sorting by session and then by falling QoS puts the entry to keep first, as unique keeps the
    // first of equals: QoS 0 and 2 for one session become 2, 0 and leave 2. Shared entries are not
    // reduced.
    std::sort(v.begin(), v.end(), [](const Subscriber& a, const Subscriber& b) {
      return a.session.get() != b.session.get() ? a.session.get() < b.session.get() : a.qos > b.qos;
    });
    v.erase(std::unique(v.begin(), v.end(),
                        [](const Subscriber& a, const Subscriber& b) { return a.session.get() == b.session.get(); }),
            v.end());
  }
}

}  // namespace broker
