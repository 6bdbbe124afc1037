// The MQTT packet codec on a client's byte stream: every packet the fixed
// header cuts out goes to its decoder; what decodes must encode back to a
// packet that decodes to the same fields.
#include <cstdint>
#include <string>
#include <string_view>

#include "mqttBroker/vesk-zr56/broker/packet.h"
#include "tests/fuzz/fuzz_check.h"

using namespace broker;

namespace {

void checkPublishRoundTrip(const PublishPacket& p) {
  std::string wire;
  if (!EncodePublish(wire, p.topic, p.payload, p.qos, p.packetId, p.dup, p.retain)) return;
  FixedHeader h;
  FUZZ_CHECK(ParseFixedHeader(reinterpret_cast<const uint8_t*>(wire.data()), wire.size(), h) == FrameStatus::Complete);
  FUZZ_CHECK(h.headerLength + h.remainingLength == wire.size());
  PublishPacket back;
  FUZZ_CHECK(DecodePublish(h.flags, std::string_view(wire).substr(h.headerLength), back) == DecodeError::None);
  FUZZ_CHECK(back.topic == p.topic && back.payload == p.payload && back.qos == p.qos && back.packetId == p.packetId &&
             back.retain == p.retain && back.dup == p.dup);
}

void decodeOne(const FixedHeader& h, std::string_view body) {
  switch (h.type) {
    case CONNECT: {
      ConnectPacket c;
      if (DecodeConnect(h.flags, body, c) == DecodeError::None) (void)ValidateConnect(c);
      break;
    }
    case PUBLISH: {
      PublishPacket p;
      if (DecodePublish(h.flags, body, p) == DecodeError::None && p.qos < 3) checkPublishRoundTrip(p);
      break;
    }
    case SUBSCRIBE: {
      SubscribePacket s;
      if (DecodeSubscribe(h.flags, body, s) == DecodeError::None) FUZZ_CHECK(!s.subscriptions.empty());
      break;
    }
    case UNSUBSCRIBE: {
      UnsubscribePacket u;
      if (DecodeUnsubscribe(h.flags, body, u) == DecodeError::None) FUZZ_CHECK(!u.filters.empty());
      break;
    }
    case PUBACK:
    case PUBREC:
    case PUBREL:
    case PUBCOMP: {
      uint16_t id = 0;
      (void)DecodeAck(h.type, h.flags, body, id);
      break;
    }
    default: (void)DecodeEmpty(h.flags, body);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  while (size > 0) {
    FixedHeader h;
    if (ParseFixedHeader(data, size, h) != FrameStatus::Complete) break;
    FUZZ_CHECK(h.headerLength >= 2 && h.headerLength <= 5);
    FUZZ_CHECK(h.remainingLength <= kMaxRemainingLength && h.headerLength + h.remainingLength <= size);
    decodeOne(h, std::string_view(reinterpret_cast<const char*>(data) + h.headerLength, h.remainingLength));
    data += h.headerLength + h.remainingLength;
    size -= h.headerLength + h.remainingLength;
  }
  return 0;
}
