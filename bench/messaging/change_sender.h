// app1's side of the benchmark: fader changes published at QoS 2 on a fixed
// schedule. The PUBLISH packets are encoded before the clock starts; each
// pass of the event loop appends every change that is due, and a change's
// send time is when its packet was handed to the socket.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/messaging/mqtt_link.h"
#include "bench/messaging/packet_ids.h"

namespace bench {

using Clock = std::chrono::steady_clock;

// The value of change n: "-<fader>.0:<n>"; the receiver reads n back.
std::string ChangePayload(uint64_t n);

class ChangeSender {
 public:
  // Changes first .. first+count-1, at `rate` per second.
  ChangeSender(MqttLink& link, std::string_view topic, uint64_t first, size_t count, double rate);

  void Start(Clock::time_point start) { start_ = start; }
  // Appends the changes due by `now`, as far as packet ids and the output
  // buffer allow.
  void AppendDue(Clock::time_point now);
  // After the link was flushed: `at` becomes the send time of every change
  // whose packet is now written whole. `at` is also when AppendDue ran.
  void Stamp(Clock::time_point at);
  // PUBREC (answered with PUBREL) and PUBCOMP from the broker.
  void OnPacket(const Packet& packet);

  // When the next change falls due; max() when all are out or the next one
  // waits for an id or for the socket.
  Clock::time_point NextDue(Clock::time_point now) const;
  Clock::time_point DueAt(size_t index) const;
  size_t Written() const { return written_; }
  bool AllWritten() const { return written_ == sentAt_.size(); }
  uint32_t InFlight() const { return ids_.InFlight(); }
  uint32_t MaxInFlight() const { return maxInFlight_; }
  // Send times by index (change first + index).
  const std::vector<Clock::time_point>& SentAt() const { return sentAt_; }
  // How far the latest write fell behind its schedule at worst: the
  // generator's own scheduling delays count here too.
  Clock::duration MaxBehind() const { return maxBehind_; }
  // The longest stretch in which due changes were held back because the
  // broker did not take them: the socket full or all ids in flight.
  Clock::duration MaxPushback(Clock::time_point now) const;
  // Acknowledgements for ids not in the state they name: a protocol fault.
  uint64_t UnexpectedAcks() const { return unexpectedAcks_; }

 private:
  MqttLink& link_;
  double nsPerChange_;
  Clock::time_point start_;
  std::string encoded_;                // all PUBLISH packets, back to back
  std::vector<uint32_t> packetStart_;  // per change, plus the end
  std::vector<uint32_t> idOffset_;     // where each packet's id goes
  std::vector<Clock::time_point> sentAt_;
  size_t appended_ = 0;
  size_t written_ = 0;
  std::deque<std::pair<uint64_t, size_t>> unstamped_;  // (link offset of the end, index)
  PacketIds ids_;
  uint32_t maxInFlight_ = 0;
  Clock::duration maxBehind_{};
  bool held_ = false;  // the last AppendDue left due changes behind
  std::optional<Clock::time_point> heldSince_;
  Clock::duration maxPushback_{};
  uint64_t unexpectedAcks_ = 0;
};

}  // namespace bench
