// The bytes queued for one client's connection: those waiting and those of
// the running write. A subscriber that stops reading must not make the
// broker's memory grow without bound, so past a limit the queue turns away
// QoS 0 messages; QoS 1 and 2 messages and every control packet still go in,
// as their delivery is guaranteed (the session's window bounds those).
// Not thread-safe: the client guards it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace broker {

constexpr size_t kMaxQueuedOutputBytes = 4 * 1024 * 1024;

class ClientOutputQueue {
 public:
  explicit ClientOutputQueue(size_t limit = kMaxQueuedOutputBytes) : limit_(limit) {}

  enum class Admit {
    Yes,
    Drop,       // over the limit
    DropFirst,  // over the limit, first drop of this overflow: worth a log line
  };
  // Whether a message that may be lost (QoS 0) goes in now.
  Admit AdmitDroppable();

  // Encoders append here.
  std::string& Pending() { return pending_; }

  // Moves what waits into the write buffer; false when nothing waits.
  bool TakeForWrite();
  const std::string& Writing() const { return writing_; }

  // The running write is done. When that ends an overflow (the queue has
  // drained to half the limit), returns how many messages it dropped.
  size_t WriteDone();

  size_t Queued() const { return pending_.size() + writing_.size(); }

  // Positions in the stream of every byte ever queued: where the queued bytes
  // end, and how far writes have completed.
  uint64_t End() const { return written_ + Queued(); }
  uint64_t Written() const { return written_; }

  // With nothing queued: gives the buffers' memory back, so a client that
  // has gone quiet after a burst does not keep it.
  void ReleaseIdle();

 private:
  const size_t limit_;
  std::string pending_;
  std::string writing_;
  bool overflowing_ = false;
  size_t dropped_ = 0;
  uint64_t written_ = 0;
};

}  // namespace broker
