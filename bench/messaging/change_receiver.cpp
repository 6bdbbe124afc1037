/*
 * Answers the broker's PUBLISH and PUBREL packets by queueing acks on the link, and turns the
 * first arrival of each expected change into a latency. Two kinds of state are kept apart: packet
 * ids track open QoS 2 exchanges, while change numbers decide what is foreign, duplicate or late.
 * The caller has to flush the link for the acks to leave.
 */
#include "bench/messaging/change_receiver.h"

#include <algorithm>
#include <charconv>

#include "mqttBroker/vesk-zr56/broker/packet.h"

namespace bench {

// For "-5.0:42" the last colon before the closing quote leads to 42. A colon ahead of the value
// belongs to the key and is refused, as are digits that don't run right up to the quote.
std::optional<uint64_t> ChangeNumberOf(std::string_view payload) {
  constexpr std::string_view kValue = "\"Value\":\"";
  auto begin = payload.find(kValue);
  if (begin == std::string_view::npos) return std::nullopt;
  begin += kValue.size();
  auto end = payload.find('"', begin);
  if (end == std::string_view::npos) return std::nullopt;
  auto colon = payload.substr(0, end).rfind(':');
  if (colon == std::string_view::npos || colon < begin) return std::nullopt;
  uint64_t n = 0;
  auto [ptr, ec] = std::from_chars(payload.data() + colon + 1, payload.data() + end, n);
  if (ec != std::errc() || ptr != payload.data() + end) return std::nullopt;
  return n;
}

ChangeReceiver::ChangeReceiver(MqttLink& link, uint64_t first, size_t count)
    : link_(link), first_(first), seen_(count, false) {
  latenciesMs_.reserve(count);
  arrivals_.reserve(count);
}

void ChangeReceiver::OnPacket(const Packet& packet, Clock::time_point at,
                              const std::vector<Clock::time_point>& sentAt) {
  if (packet.type == broker::PUBREL) {
    uint16_t id = 0;
    if (broker::DecodeAck(packet.type, packet.flags, packet.body, id) != broker::DecodeError::None)
      Die("malformed PUBREL from the broker");
    if (pubrelDue_[id]) {
      pubrelDue_[id] = false;
      --awaitingPubrel_;
    }
    broker::EncodeAck(link_.Out(), broker::PUBCOMP, id);
    return;
  }
  if (packet.type != broker::PUBLISH) return;
  broker::PublishPacket publish;
  if (broker::DecodePublish(packet.flags, packet.body, publish) != broker::DecodeError::None)
    Die("malformed PUBLISH from the broker");
  if (publish.qos == 1) broker::EncodeAck(link_.Out(), broker::PUBACK, publish.packetId);
  if (publish.qos == 2) {
    // Taken now; a repeat of the same id before its PUBREL is the same message.
    bool repeat = pubrelDue_[publish.packetId];
    if (!repeat) {
      pubrelDue_[publish.packetId] = true;
      ++awaitingPubrel_;
    }
    broker::EncodeAck(link_.Out(), broker::PUBREC, publish.packetId);
    if (repeat) return;
  }
  auto n = ChangeNumberOf(publish.payload);
  // The lower bound is tested first because the subtraction is unsigned and would wrap. With first
  // 1000 and 500 changes, 1000 to 1499 pass.
  if (!n || *n < first_ || *n - first_ >= seen_.size()) {
    ++foreign_;
    return;
  }
  size_t index = static_cast<size_t>(*n - first_);
  if (seen_[index]) {
    ++duplicates_;
    return;
  }
  seen_[index] = true;
  // Compared with the highest number so far: for 5, 7, 6 only the 6 counts.
  if (*n < highest_) ++outOfOrder_;
  highest_ = std::max(highest_, *n);
  latenciesMs_.push_back(std::chrono::duration<double, std::milli>(at - sentAt[index]).count());
  arrivals_.push_back(*n);
  lastArrival_ = at;
}

}  // namespace bench
