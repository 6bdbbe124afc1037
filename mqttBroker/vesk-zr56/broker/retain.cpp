/*
 * Stores retained messages in a tree with one node per topic level and finds those a subscription
 * filter matches. Set walks or builds the path of a topic, and on an empty payload clears the
 * message and prunes the branch. Match splits the filter the same way and walks the tree with its
 * wildcards. There is no locking here: callers must keep Set and Match apart, as PublishMessage
 * does by holding retainMu around Set.
 */
#include "mqttBroker/vesk-zr56/broker/retain.h"

#include <map>
#include <string>

#include "mqttBroker/vesk-zr56/broker/level_tree.h"

namespace broker {

struct RetainStore::Node {
  std::map<std::string, std::unique_ptr<Node>, std::less<>> children;
  // Null on a node that only leads to deeper topics.
  MessagePtr message;

  Node() = default;
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  // Left to the members alone, destruction would recurse once per level, and a topic made of
  // slashes can be many thousands of levels deep.
  ~Node() { ReleaseChildrenFlat(*this); }
};

namespace {

// The views point into text, which must outlive them. Empty levels count: "a//b" gives "a", "" and
// "b", and an empty text gives one empty level.
std::vector<std::string_view> splitLevels(std::string_view text) {
  std::vector<std::string_view> levels;
  size_t start = 0;
  for (;;) {
    size_t end = text.find('/', start);
    if (end == std::string_view::npos) {
      levels.push_back(text.substr(start));
      return levels;
    }
    levels.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// The retained messages under the filter's levels, in the order of a
// depth-first walk over sorted levels, with a work list instead of recursion.
template <class NodeT>
void matchLevels(const NodeT& root, const std::vector<std::string_view>& levels, std::vector<MessagePtr>& out) {
  struct Step {
    const NodeT* node;
    size_t level;  // index of the filter level to match below node
    bool all;      // under a "#": everything below node matches
  };
  std::vector<Step> steps{{&root, 0, false}};
  // Pushed in reverse, so they come off the list in their sorted order.
  auto pushChildren = [&](const NodeT& node, size_t level, bool all, bool skipDollar) {
    for (auto it = node.children.rbegin(); it != node.children.rend(); ++it) {
      if (skipDollar && !it->first.empty() && it->first[0] == '$') continue;
      steps.push_back({it->second.get(), level, all});
    }
  };
  while (!steps.empty()) {
    // A copy, because the pushes below may reallocate the list.
    const Step step = steps.back();
    steps.pop_back();
    const NodeT& node = *step.node;
    if (step.all) {
      if (node.message) out.push_back(node.message);
      pushChildren(node, 0, true, false);
      continue;
    }
    // The filter is used up, so deeper topics do not match: "a/+" takes "a/b" but not "a/b/c".
    if (step.level == levels.size()) {
      if (node.message) out.push_back(node.message);
      continue;
    }
    const bool first = step.level == 0;
    std::string_view level = levels[step.level];
    if (level == "#") {
      // "a/#" matches "a" itself and everything below; at the first level no "$" topic.
      if (!first && node.message) out.push_back(node.message);
      pushChildren(node, 0, true, first);
    } else if (level == "+") {
      pushChildren(node, step.level + 1, false, first);
    } else if (auto it = node.children.find(level); it != node.children.end()) {
      steps.push_back({it->second.get(), step.level + 1, false});
    }
  }
}

}  // namespace

RetainStore::RetainStore() : root_(std::make_unique<Node>()) {}
RetainStore::~RetainStore() = default;

void RetainStore::Set(const MessagePtr& message) {
  auto levels = splitLevels(message->topic);
  if (message->payload.empty()) {
    std::vector<std::pair<Node*, std::string_view>> path;
    Node* node = root_.get();
    for (auto level : levels) {
      auto it = node->children.find(level);
      if (it == node->children.end()) return;
      path.emplace_back(node, level);
      node = it->second.get();
    }
    if (!node->message) return;
    node->message.reset();
    --count_;
    // Prunes upwards until a node still has a message or children. Removing "a/b/c" while "a/b" is
    // retained erases only the "c" node. The root stays, since path names it only as a parent.
    for (auto p = path.rbegin(); p != path.rend(); ++p) {
      auto child = p->first->children.find(p->second);
      if (child->second->message || !child->second->children.empty()) break;
      p->first->children.erase(child);
    }
    return;
  }
  Node* node = root_.get();
  for (auto level : levels) {
    auto it = node->children.find(level);
    if (it == node->children.end()) it = node->children.emplace(std::string(level), std::make_unique<Node>()).first;
    node = it->second.get();
  }
  // Replacing a message leaves the count alone; only a node without one adds to it.
  if (!node->message) ++count_;
  node->message = message;
}

std::vector<MessagePtr> RetainStore::Match(std::string_view filter) const {
  std::vector<MessagePtr> out;
  matchLevels(*root_, splitLevels(filter), out);
  return out;
}

}  // namespace broker
