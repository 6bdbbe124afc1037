// The receiving app of the benchmark: takes each PUBLISH at QoS 2 (PUBREC,
// then PUBCOMP for the broker's PUBREL), reads the change number from its
// value and times it against the change's send time.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "bench/messaging/change_sender.h"
#include "bench/messaging/mqtt_link.h"

namespace bench {

// n from a payload carrying {"Value":"...:<n>"}; nullopt when there is none.
std::optional<uint64_t> ChangeNumberOf(std::string_view payload);

class ChangeReceiver {
 public:
  // Expects changes first .. first+count-1; others are counted as foreign.
  ChangeReceiver(MqttLink& link, uint64_t first, size_t count);

  // `at` is when the packet was read; sentAt is indexed as the sender's.
  void OnPacket(const Packet& packet, Clock::time_point at, const std::vector<Clock::time_point>& sentAt);

  size_t Received() const { return latenciesMs_.size(); }
  // The broker has no QoS 2 message of ours waiting for its PUBCOMP.
  bool Settled() const { return awaitingPubrel_ == 0; }
  // Latency of each change in arrival order, and its number.
  const std::vector<double>& LatenciesMs() const { return latenciesMs_; }
  const std::vector<uint64_t>& Arrivals() const { return arrivals_; }
  Clock::time_point LastArrival() const { return lastArrival_; }
  size_t Duplicates() const { return duplicates_; }
  size_t Foreign() const { return foreign_; }        // not ours, or no number in it
  size_t OutOfOrder() const { return outOfOrder_; }  // arrived after a later change

 private:
  MqttLink& link_;
  uint64_t first_;
  std::vector<bool> seen_;
  std::vector<bool> pubrelDue_ = std::vector<bool>(65536, false);  // by the broker's packet id
  size_t awaitingPubrel_ = 0;
  std::vector<double> latenciesMs_;
  std::vector<uint64_t> arrivals_;
  Clock::time_point lastArrival_{};
  uint64_t highest_ = 0;
  size_t duplicates_ = 0;
  size_t foreign_ = 0;
  size_t outOfOrder_ = 0;
};

}  // namespace bench
