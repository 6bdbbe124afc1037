/*
 * Keeps held messages in a vector whose first head_ slots are already taken, with bytes_ covering
 * only the rest. PushBack drops from the front until the new message fits, and EndOverflow later
 * closes the episode of drops.
 */
#include "mqttBroker/vesk-zr56/broker/session_queue.h"

namespace broker {

size_t HeldBytes(const Message& m) { return m.topic.size() + m.payload.size(); }

bool SessionQueue::full(size_t adding) const {
  // A message larger than maxBytes_ empties the queue and is then kept alone.
  if (Empty()) return false;
  return Size() + 1 > maxMessages_ || bytes_ + adding > maxBytes_;
}

SessionQueue::Push SessionQueue::PushBack(QueuedMessage message) {
  const size_t adding = HeldBytes(*message.message);
  Push result = Push::Kept;
  while (full(adding)) {
    PopFront();
    ++dropped_;
    // Decided at the first drop only, before overflowing_ is set, so later drops in this call
    // don't change it.
    if (result == Push::Kept) result = overflowing_ ? Push::DroppedOldest : Push::DroppedOldestFirst;
    overflowing_ = true;
  }
  bytes_ += adding;
  items_.push_back(std::move(message));
  return result;
}

// The queue must not be empty. The size is subtracted first, since resetting the slot lets go of
// the message.
void SessionQueue::PopFront() {
  bytes_ -= HeldBytes(*items_[head_].message);
  items_[head_] = {};
  ++head_;
  if (head_ == items_.size()) {
    // Drained: a burst's memory goes, a small queue keeps its place.
    if (items_.capacity() > 64) std::vector<QueuedMessage>().swap(items_);
    items_.clear();
    // For example, 64 taken of 128 slots: the remaining 64 move to the front.
    head_ = 0;
  } else if (head_ >= 64 && head_ * 2 >= items_.size()) {
    // The taken half goes, so a queue that never empties does not grow.
    items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
  }
}

size_t SessionQueue::EndOverflow() {
  if (!overflowing_ || Size() > maxMessages_ / 2 || bytes_ > maxBytes_ / 2) return 0;
  size_t dropped = dropped_;
  overflowing_ = false;
  dropped_ = 0;
  return dropped;
}

void SessionQueue::Clear() {
  std::vector<QueuedMessage>().swap(items_);
  head_ = 0;
  bytes_ = 0;
}

}  // namespace broker
