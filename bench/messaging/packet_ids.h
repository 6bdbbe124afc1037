// Packet identifiers for the QoS 2 messages one client has in flight: an id
// is never reused while its message is unanswered, so with 65535 in flight
// the next message waits.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace bench {

class PacketIds {
 public:
  enum class State : uint8_t { Free, AwaitingPubrec, AwaitingPubcomp };

  // The next free id after the last one handed out, or nullopt when all are taken.
  std::optional<uint16_t> Take() {
    if (inFlight_ == kIds) return std::nullopt;
    // Ids come back roughly in the order they went out, so the search is short.
    do cursor_ = cursor_ == kIds ? 1 : cursor_ + 1;
    while (state_[cursor_] != State::Free);
    state_[cursor_] = State::AwaitingPubrec;
    ++inFlight_;
    return static_cast<uint16_t>(cursor_);
  }

  // Moves id from `from` to `to`; false when it was not in `from`.
  bool Advance(uint16_t id, State from, State to) {
    if (id == 0 || state_[id] != from) return false;
    state_[id] = to;
    if (to == State::Free) --inFlight_;
    return true;
  }

  uint32_t InFlight() const { return inFlight_; }

 private:
  static constexpr uint32_t kIds = 65535;
  std::vector<State> state_ = std::vector<State>(kIds + 1, State::Free);
  uint32_t cursor_ = 0;
  uint32_t inFlight_ = 0;
};

}  // namespace bench
