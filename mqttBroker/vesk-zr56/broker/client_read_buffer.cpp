#include "mqttBroker/vesk-zr56/broker/client_read_buffer.h"

#include "mqttBroker/vesk-zr56/broker/read_turn.h"

#include <algorithm>
#include <memory>

namespace broker {
namespace {

std::string_view bodyOf(const uint8_t* packet, const FixedHeader& h) {
  return {reinterpret_cast<const char*>(packet + h.headerLength), h.remainingLength};
}

}  // namespace

ReadScratch ThreadReadScratch() {
  // Allocated on a thread's first read, so threads that never read pay nothing.
  thread_local std::unique_ptr<uint8_t[]> scratch;
  if (!scratch) scratch = std::make_unique<uint8_t[]>(kReadPerTurn);
  return {scratch.get(), kReadPerTurn};
}

bool ClientReadBuffer::allowed(const FixedHeader& h) {
  // headerLength is 0 until the length bytes are all in.
  if (h.headerLength == 0 || h.headerLength + h.remainingLength <= maxPacket_) return true;
  refused_ = h.headerLength + h.remainingLength;
  std::vector<uint8_t>().swap(partial_);
  return false;
}

ClientReadBuffer::Result ClientReadBuffer::completeHeld(const uint8_t*& data, size_t& size,
                                                        const PacketHandler& onPacket) {
  for (;;) {
    FixedHeader h;
    auto status = ParseFixedHeader(partial_.data(), partial_.size(), h);
    if (status == FrameStatus::Malformed) return Result::Malformed;
    if (!allowed(h)) return Result::TooLarge;
    if (status == FrameStatus::Complete) {
      bool go = onPacket(h, bodyOf(partial_.data(), h));
      // A packet just completed: give the memory back, an idle client keeps none.
      std::vector<uint8_t>().swap(partial_);
      return go ? Result::Ok : Result::Stopped;
    }
    if (size == 0) return Result::Ok;
    // Until the length bytes are all in, take one byte at a time; then exactly
    // the rest of this packet, so what follows is handled in place.
    size_t want = h.headerLength == 0 ? 1 : h.headerLength + h.remainingLength - partial_.size();
    size_t take = std::min(want, size);
    partial_.insert(partial_.end(), data, data + take);
    data += take;
    size -= take;
  }
}

ClientReadBuffer::Result ClientReadBuffer::Feed(const uint8_t* data, size_t size, const PacketHandler& onPacket) {
  if (!partial_.empty()) {
    auto result = completeHeld(data, size, onPacket);
    if (result != Result::Ok || !partial_.empty()) return result;
  }
  while (size > 0) {
    FixedHeader h;
    auto status = ParseFixedHeader(data, size, h);
    if (status == FrameStatus::Malformed) return Result::Malformed;
    if (!allowed(h)) return Result::TooLarge;
    if (status == FrameStatus::NeedMore) {
      partial_.assign(data, data + size);
      return Result::Ok;
    }
    size_t length = h.headerLength + h.remainingLength;
    if (!onPacket(h, bodyOf(data, h))) return Result::Stopped;
    data += length;
    size -= length;
  }
  return Result::Ok;
}

}  // namespace broker
