// Cutting a client's byte stream into packets without a buffer per client:
// bytes are read into a scratch buffer of the I/O thread, whole packets are
// handled straight from there, and only the bytes of a packet that is not
// complete yet are kept, by the client, until the rest arrives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "mqttBroker/vesk-zr56/broker/packet.h"

namespace broker {

// The calling thread's scratch buffer for reads. Its bytes are valid until the
// thread reads again, so a read handler must be done with them before it
// starts the next read.
struct ReadScratch {
  uint8_t* data;
  size_t size;
};
ReadScratch ThreadReadScratch();

class ClientReadBuffer {
 public:
  enum class Result {
    Ok,         // every whole packet was handled; the rest is kept
    Stopped,    // the handler asked to stop; unread bytes are dropped
    Malformed,  // the fixed header is broken: the connection must go
    TooLarge,   // a packet announced more than the limit: the connection must go
  };

  // Gets one whole packet; the body is valid only during the call. Returns
  // false to stop (the client is closing).
  using PacketHandler = std::function<bool(const FixedHeader&, std::string_view body)>;

  // Handles every packet completed by these bytes, in order.
  Result Feed(const uint8_t* data, size_t size, const PacketHandler& onPacket);

  // Bytes held for an incomplete packet.
  size_t Held() const { return partial_.size(); }

  // The largest whole packet (fixed header included) accepted from now on. A
  // packet announcing more is refused as soon as its fixed header is in,
  // before any of its body is kept.
  void SetMaxPacket(size_t bytes) { maxPacket_ = bytes; }
  size_t MaxPacket() const { return maxPacket_; }
  // The size the refused packet announced.
  size_t Refused() const { return refused_; }

 private:
  // Whether a packet whose fixed header is in may be taken.
  bool allowed(const FixedHeader& h);

  // Completes the held packet from data; advances data past what it took.
  Result completeHeld(const uint8_t*& data, size_t& size, const PacketHandler& onPacket);

  std::vector<uint8_t> partial_;
  size_t maxPacket_ = SIZE_MAX;
  size_t refused_ = 0;
};

}  // namespace broker
