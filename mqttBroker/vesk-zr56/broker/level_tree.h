// Trees with one node per topic level. A topic may have as many levels as
// its length allows, so nothing that walks such a tree may recurse per level:
// the stack would end long before the memory.
#pragma once

#include <memory>
#include <utility>
#include <vector>

namespace broker {

// Empties node's subtree one node at a time from a work list, so a chain of
// nested nodes is never destroyed by nested destructor calls. Node has a map
// of std::unique_ptr<Node> named children; call it from Node's destructor.
template <class Node>
void ReleaseChildrenFlat(Node& node) {
  if (node.children.empty()) return;
  std::vector<std::unique_ptr<Node>> pending;
  auto take = [&pending](Node& n) {
    for (auto& entry : n.children) pending.push_back(std::move(entry.second));
    n.children.clear();
  };
  take(node);
  while (!pending.empty()) {
    std::unique_ptr<Node> next = std::move(pending.back());
    pending.pop_back();
    take(*next);
  }  // next dies here without children
}

}  // namespace broker
