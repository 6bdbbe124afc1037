/*
 * Keeps a line of messages per source and a rotation of source ids. Push enters a source in the
 * rotation with its first waiting message. Pop takes one message from the front source, then sends
 * that source to the back or, if its line is empty, drops it.
 */
#include "mqtt/inbound_queue.h"

namespace mqtt {

bool InboundQueue::Push(InboundMessage message) {
  const size_t bytes = bytesOf(message);
  auto [it, fresh] = lines_.try_emplace(message.source);
  if (fresh) turns_.push_back(message.source);
  Line& line = it->second;
  line.messages.push_back(std::move(message));
  line.bytes += bytes;
  ++size_;
  bytes_ += bytes;
  // With a bound of 100 messages, and bytes aside, the 100th returns true and later ones false
  // until Pop gets down to 50 and clears full.
  if (line.full || (line.messages.size() < perSource_.messages && line.bytes < perSource_.bytes)) return false;
  line.full = true;
  return true;
}

std::optional<InboundMessage> InboundQueue::Pop(bool* eased) {
  if (eased) *eased = false;
  if (turns_.empty()) return std::nullopt;
  const uint64_t source = turns_.front();
  turns_.pop_front();
  auto it = lines_.find(source);
  Line& line = it->second;
  InboundMessage message = std::move(line.messages.front());
  line.messages.pop_front();
  const size_t bytes = bytesOf(message);
  line.bytes -= bytes;
  --size_;
  bytes_ -= bytes;
  if (line.full && line.messages.size() <= perSource_.messages / 2 && line.bytes <= perSource_.bytes / 2) {
    line.full = false;
    if (eased) *eased = true;
  }
  if (line.messages.empty()) lines_.erase(it);
  else turns_.push_back(source);
  return message;
}

}  // namespace mqtt
