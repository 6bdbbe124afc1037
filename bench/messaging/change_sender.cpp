/*
 * Encodes all changes up front, so that sending one only means patching in a packet id and copying
 * ready bytes to the link. In each round AppendDue queues what is due, the caller flushes the
 * link, and Stamp then records the changes whose bytes have been written. OnPacket moves the
 * packet ids through the QoS 2 exchange and frees them for later changes.
 */
#include "bench/messaging/change_sender.h"

#include <algorithm>
#include <cstdlib>

#include "mqttBroker/vesk-zr56/broker/packet.h"

namespace bench {

namespace {
// Beyond this much unwritten output the socket is the limit: further changes
// wait, and are stamped when they are actually written.
constexpr size_t kMaxUnwritten = 256 * 1024;
}  // namespace

// The value steps from 1 to 70 every ten changes and then repeats, while the number after the
// colon stays unique: 42 gives "-5.0:42".
std::string ChangePayload(uint64_t n) {
  return "{\"Value\":\"-" + std::to_string(n % 700 / 10 + 1) + ".0:" + std::to_string(n) + "\"}";
}

ChangeSender::ChangeSender(MqttLink& link, std::string_view topic, uint64_t first, size_t count, double rate)
    : link_(link), nsPerChange_(1e9 / rate), sentAt_(count) {
  packetStart_.reserve(count + 1);
  idOffset_.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    std::string payload = ChangePayload(first + i);
    packetStart_.push_back(static_cast<uint32_t>(encoded_.size()));
    if (!broker::EncodePublish(encoded_, topic, payload, 2, 0, false, false)) std::abort();
    // The packet id is the two bytes right before the payload; AppendDue overwrites them.
    idOffset_.push_back(static_cast<uint32_t>(encoded_.size() - payload.size() - 2));
  }
  // One extra entry, so the last packet's length is also the difference of two starts.
  packetStart_.push_back(static_cast<uint32_t>(encoded_.size()));
}

// Computed from the index, not by adding up steps, so rounding doesn't build up. At 4000 per
// second, change 8 is due after 2 ms.
Clock::time_point ChangeSender::DueAt(size_t index) const {
  return start_ + std::chrono::nanoseconds(static_cast<int64_t>(static_cast<double>(index) * nsPerChange_));
}

void ChangeSender::AppendDue(Clock::time_point now) {
  std::string& out = link_.Out();
  held_ = false;
  while (appended_ < sentAt_.size() && DueAt(appended_) <= now) {
    std::optional<uint16_t> id;
    // The space check comes first, so no id is taken for a change that can't be queued.
    if (link_.Unwritten() >= kMaxUnwritten || !(id = ids_.Take())) {
      held_ = true;
      break;
    }
    encoded_[idOffset_[appended_]] = static_cast<char>(*id >> 8);
    encoded_[idOffset_[appended_] + 1] = static_cast<char>(*id & 0xFF);
    out.append(encoded_, packetStart_[appended_], packetStart_[appended_ + 1] - packetStart_[appended_]);
    unstamped_.emplace_back(link_.Appended(), appended_);
    ++appended_;
  }
  maxInFlight_ = std::max(maxInFlight_, ids_.InFlight());
}

Clock::duration ChangeSender::MaxPushback(Clock::time_point now) const {
  return heldSince_ ? std::max(maxPushback_, now - *heldSince_) : maxPushback_;
}

void ChangeSender::Stamp(Clock::time_point at) {
  // Bytes leave in order, so the first entry not fully written ends the search.
  while (!unstamped_.empty() && unstamped_.front().first <= link_.Written()) {
    size_t index = unstamped_.front().second;
    unstamped_.pop_front();
    sentAt_[index] = at;
    maxBehind_ = std::max(maxBehind_, at - DueAt(index));
    ++written_;
  }
  // Output the socket did not take is held back too, however small.
  bool held = held_ || link_.Unwritten() > 0;
  if (held && !heldSince_) heldSince_ = at;
  if (!held && heldSince_) {
    maxPushback_ = std::max(maxPushback_, at - *heldSince_);
    heldSince_.reset();
  }
}

void ChangeSender::OnPacket(const Packet& packet) {
  uint16_t id = 0;
  if ((packet.type != broker::PUBREC && packet.type != broker::PUBCOMP) ||
      broker::DecodeAck(packet.type, packet.flags, packet.body, id) != broker::DecodeError::None) {
    ++unexpectedAcks_;
    return;
  }
  using State = PacketIds::State;
  if (packet.type == broker::PUBREC) {
    // A repeated PUBREC is answered again, as the protocol asks.
    if (!ids_.Advance(id, State::AwaitingPubrec, State::AwaitingPubcomp) &&
        !ids_.Advance(id, State::AwaitingPubcomp, State::AwaitingPubcomp))
      ++unexpectedAcks_;
    broker::EncodeAck(link_.Out(), broker::PUBREL, id);
  } else if (!ids_.Advance(id, State::AwaitingPubcomp, State::Free)) {
    ++unexpectedAcks_;
  }
}

Clock::time_point ChangeSender::NextDue(Clock::time_point now) const {
  if (appended_ == sentAt_.size()) return Clock::time_point::max();
  Clock::time_point due = DueAt(appended_);
  // A change already due is being held back. Its release comes as a link event, so no wake-up time
  // is given, which keeps the caller from spinning.
  return due > now ? due : Clock::time_point::max();
}

}  // namespace bench
