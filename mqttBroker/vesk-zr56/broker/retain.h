// Retained messages, one per topic, in a tree of topic levels so a new
// subscription finds its matches without scanning every topic.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "mqttBroker/vesk-zr56/broker/message.h"

namespace broker {

class RetainStore {
 public:
  RetainStore();
  ~RetainStore();

  // Keeps the message as its topic's retained one; an empty payload removes it.
  void Set(const MessagePtr& message);
  // Retained messages whose topics match the filter.
  std::vector<MessagePtr> Match(std::string_view filter) const;
  size_t Size() const { return count_; }

 private:
  struct Node;
  std::unique_ptr<Node> root_;
  size_t count_ = 0;
};

}  // namespace broker
