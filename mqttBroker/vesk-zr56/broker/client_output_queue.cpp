#include "mqttBroker/vesk-zr56/broker/client_output_queue.h"

namespace broker {
namespace {
// A write buffer larger than this is freed after use rather than kept for the
// next write: an idle client should not hold the memory of its last burst.
constexpr size_t kKeptWriteCapacity = 4096;

void clearBuffer(std::string& s) {
  if (s.capacity() > kKeptWriteCapacity) {
    std::string().swap(s);
  } else {
    s.clear();
  }
}
}  // namespace

ClientOutputQueue::Admit ClientOutputQueue::AdmitDroppable() {
  if (Queued() < limit_) return Admit::Yes;
  ++dropped_;
  if (overflowing_) return Admit::Drop;
  overflowing_ = true;
  return Admit::DropFirst;
}

bool ClientOutputQueue::TakeForWrite() {
  if (pending_.empty()) return false;
  clearBuffer(writing_);
  writing_.swap(pending_);
  return true;
}

size_t ClientOutputQueue::WriteDone() {
  clearBuffer(writing_);
  // Half the limit, so a reader that keeps up just barely does not start and
  // end an overflow with every write.
  if (!overflowing_ || pending_.size() > limit_ / 2) return 0;
  size_t dropped = dropped_;
  overflowing_ = false;
  dropped_ = 0;
  return dropped;
}

}  // namespace broker
