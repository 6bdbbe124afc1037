// App messages waiting for the dispatcher, one line per source (a publishing
// connection) served in turn, so a source that floods only delays itself: a
// message waits behind at most one message of every other source. Each
// source's own order is kept. Not thread-safe: the caller locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>

namespace mqtt {

// A source whose sender is not known (the network client, the broker's own
// messages): all of them share one line.
inline constexpr uint64_t kUnknownSource = 0;

// Who published a message, as the embedded broker knows it. Unknown (the
// network client's messages) counts as a client without a login.
struct Publisher {
  std::string clientId;             // empty: not known
  std::optional<std::string> user;  // the login it proved; none without one
};

struct InboundMessage {
  uint64_t source = kUnknownSource;
  std::string topic, payload;
  Publisher from = {};
};

class InboundQueue {
 public:
  struct Bound {
    size_t messages;
    size_t bytes;
  };

  // A source at either part of perSource is reported full by Push; it counts
  // as eased again once down to half of both.
  explicit InboundQueue(Bound perSource) : perSource_(perSource) {}

  // Always takes the message. True when its source is full now and was not
  // before: the caller holds that source back until Pop reports it eased.
  bool Push(InboundMessage message);

  // The front message of the next source in turn. eased, when given, is set
  // when that source was reported full and is now down to half its bound.
  std::optional<InboundMessage> Pop(bool* eased = nullptr);

  size_t Size() const { return size_; }
  size_t Bytes() const { return bytes_; }
  // Sources with messages waiting.
  size_t Sources() const { return lines_.size(); }

 private:
  struct Line {
    std::deque<InboundMessage> messages;
    size_t bytes = 0;
    bool full = false;  // reported by Push, not yet eased
  };

  static size_t bytesOf(const InboundMessage& m) { return m.topic.size() + m.payload.size(); }

  const Bound perSource_;
  std::unordered_map<uint64_t, Line> lines_;  // only sources with messages waiting
  std::deque<uint64_t> turns_;                // each source in lines_ once
  size_t size_ = 0;
  size_t bytes_ = 0;
};

}  // namespace mqtt
