#include "mqttBroker/vesk-zr56/broker/retain.h"

#include <map>
#include <string>

namespace broker {

struct RetainStore::Node {
  std::map<std::string, std::unique_ptr<Node>, std::less<>> children;
  MessagePtr message;
};

namespace {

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

template <class NodeT>
void collectAll(const NodeT& node, bool skipDollar, std::vector<MessagePtr>& out) {
  if (node.message) out.push_back(node.message);
  for (const auto& [name, child] : node.children) {
    if (skipDollar && !name.empty() && name[0] == '$') continue;
    collectAll(*child, false, out);
  }
}

template <class NodeT>
void matchLevels(const NodeT& node, const std::vector<std::string_view>& levels, size_t i,
                 std::vector<MessagePtr>& out) {
  bool first = i == 0;
  if (i == levels.size()) {
    if (node.message) out.push_back(node.message);
    return;
  }
  std::string_view level = levels[i];
  if (level == "#") {
    // "a/#" matches "a" itself and everything below; at the first level no "$" topic.
    if (!first && node.message) out.push_back(node.message);
    for (const auto& [name, child] : node.children) {
      if (first && !name.empty() && name[0] == '$') continue;
      collectAll(*child, false, out);
    }
    return;
  }
  if (level == "+") {
    for (const auto& [name, child] : node.children) {
      if (first && !name.empty() && name[0] == '$') continue;
      matchLevels(*child, levels, i + 1, out);
    }
    return;
  }
  auto it = node.children.find(level);
  if (it != node.children.end()) matchLevels(*it->second, levels, i + 1, out);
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
  if (!node->message) ++count_;
  node->message = message;
}

std::vector<MessagePtr> RetainStore::Match(std::string_view filter) const {
  std::vector<MessagePtr> out;
  matchLevels(*root_, splitLevels(filter), 0, out);
  return out;
}

}  // namespace broker
