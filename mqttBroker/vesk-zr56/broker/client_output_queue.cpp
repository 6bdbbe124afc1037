#include "mqttBroker/vesk-zr56/broker/client_output_queue.h"

namespace broker {
ClientOutputQueue::Admit ClientOutputQueue::AdmitDroppable() {
  if (Queued() < limit_) return Admit::Yes;
  ++dropped_;
  if (overflowing_) return Admit::Drop;
  overflowing_ = true;
  return Admit::DropFirst;
}

bool ClientOutputQueue::TakeForWrite() {
  if (pending_.empty()) return false;
  // The buffers swap roles and keep their capacity: a busy client's writes
  // then reuse memory rather than grow new buffers each time.
  writing_.clear();
  writing_.swap(pending_);
  return true;
}

size_t ClientOutputQueue::WriteDone() {
  written_ += writing_.size();
  writing_.clear();
  // Half the limit, so a reader that keeps up just barely does not start and
  // end an overflow with every write.
  if (!overflowing_ || pending_.size() > limit_ / 2) return 0;
  size_t dropped = dropped_;
  overflowing_ = false;
  dropped_ = 0;
  return dropped;
}

void ClientOutputQueue::ReleaseIdle() {
  if (!pending_.empty() || !writing_.empty()) return;
  std::string().swap(pending_);
  std::string().swap(writing_);
}

}  // namespace broker
