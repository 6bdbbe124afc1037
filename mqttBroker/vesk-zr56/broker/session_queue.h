// The messages a session holds back: those waiting for a place in its
// client's in-flight window, and those kept for an offline persistent
// session. Bounded in count and bytes; when full, the oldest waiting message
// makes room for the new one, and the drops of one episode are counted so
// they are logged once. Not thread-safe: the session's lock guards it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mqttBroker/vesk-zr56/broker/message.h"

namespace broker {

struct QueuedMessage {
  MessagePtr message;
  uint8_t qos = 0;
  bool retain = false;
};

// What a message costs while it is held, for the byte bounds.
size_t HeldBytes(const Message& message);

class SessionQueue {
 public:
  SessionQueue(size_t maxMessages, size_t maxBytes) : maxMessages_(maxMessages), maxBytes_(maxBytes) {}

  enum class Push {
    Kept,
    DroppedOldest,       // full: the oldest went to make room
    DroppedOldestFirst,  // as above, and the first drop of this episode: worth a log line
  };
  // One message is always kept, however large, so a queue of one never refuses.
  Push PushBack(QueuedMessage message);

  bool Empty() const { return head_ == items_.size(); }
  size_t Size() const { return items_.size() - head_; }
  size_t Bytes() const { return bytes_; }
  const QueuedMessage& Front() const { return items_[head_]; }
  void PopFront();

  // When the queue has drained to half its bounds after an episode of drops,
  // returns how many it dropped and ends the episode; 0 otherwise.
  size_t EndOverflow();

  // Drops everything (a session that ends); the memory goes too.
  void Clear();

 private:
  bool full(size_t adding) const;

  const size_t maxMessages_;
  const size_t maxBytes_;
  // A vector with a read position rather than a deque: an empty deque still
  // allocates, and most sessions never hold anything back.
  std::vector<QueuedMessage> items_;
  size_t head_ = 0;
  size_t bytes_ = 0;
  bool overflowing_ = false;
  size_t dropped_ = 0;
};

}  // namespace broker
