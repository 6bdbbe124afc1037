// The MQTT packet codec on a client's byte stream: every packet the fixed
// header cuts out goes to its decoder. What decodes must be exactly what the
// bytes said: the fields written back in the wire format give the very body
// (and for a PUBLISH the very flags) that came in, so a decoder that drops,
// cuts or misreads a field, or lets reserved bits or trailing bytes pass,
// shows; and a PUBLISH that decoded always encodes again.
#include <cstdint>
#include <string>
#include <string_view>

#include "mqttBroker/vesk-zr56/broker/packet.h"
#include "tests/fuzz/fuzz_check.h"

using namespace broker;

namespace {

void appendId(std::string& out, uint16_t id) {
  out += static_cast<char>(id >> 8);
  out += static_cast<char>(id & 0xff);
}

void appendText(std::string& out, std::string_view text) {
  FUZZ_CHECK(text.size() <= 0xffff);
  appendId(out, static_cast<uint16_t>(text.size()));
  out += text;
}

// A decoded PUBLISH (QoS 3 included: its handler closes the connection) is
// always encodable, and encodes to the flags and body it came from.
void checkPublish(const FixedHeader& h, std::string_view body, const PublishPacket& p) {
  std::string wire;
  FUZZ_CHECK(EncodePublish(wire, p.topic, p.payload, p.qos, p.packetId, p.dup, p.retain));
  FixedHeader back;
  FUZZ_CHECK(ParseFixedHeader(reinterpret_cast<const uint8_t*>(wire.data()), wire.size(), back) ==
             FrameStatus::Complete);
  FUZZ_CHECK(back.headerLength + back.remainingLength == wire.size());
  FUZZ_CHECK(back.type == PUBLISH && back.flags == h.flags);
  FUZZ_CHECK(std::string_view(wire).substr(back.headerLength) == body);
}

void checkConnect(std::string_view body, const ConnectPacket& c) {
  std::string again;
  appendText(again, c.protocolName);
  again += static_cast<char>(c.protocolLevel);
  uint8_t flags = (c.usernameFlag ? 0x80 : 0) | (c.passwordFlag ? 0x40 : 0) | (c.cleanSession ? 0x02 : 0) |
                  (c.reservedBit ? 0x01 : 0);
  if (c.will) flags |= 0x04 | (c.will->qos << 3) | (c.will->retain ? 0x20 : 0);
  again += static_cast<char>(flags);
  appendId(again, c.keepAlive);
  appendText(again, c.clientId);
  if (c.will) {
    appendText(again, c.will->topic);
    appendText(again, c.will->payload);
  }
  if (c.usernameFlag) appendText(again, c.username);
  if (c.passwordFlag) appendText(again, c.password);
  FUZZ_CHECK(again == body);
}

void checkSubscribe(std::string_view body, const SubscribePacket& s) {
  std::string again;
  appendId(again, s.packetId);
  for (const auto& sub : s.subscriptions) {
    FUZZ_CHECK(sub.qos <= 2);
    appendText(again, sub.filter);
    again += static_cast<char>(sub.qos);
  }
  FUZZ_CHECK(again == body);
}

void checkUnsubscribe(std::string_view body, const UnsubscribePacket& u) {
  std::string again;
  appendId(again, u.packetId);
  for (const auto& filter : u.filters) appendText(again, filter);
  FUZZ_CHECK(again == body);
}

void decodeOne(const FixedHeader& h, std::string_view body) {
  switch (h.type) {
    case CONNECT: {
      ConnectPacket c;
      if (DecodeConnect(h.flags, body, c) == DecodeError::None) {
        checkConnect(body, c);
        (void)ValidateConnect(c);
      }
      break;
    }
    case PUBLISH: {
      PublishPacket p;
      if (DecodePublish(h.flags, body, p) == DecodeError::None) checkPublish(h, body, p);
      break;
    }
    case SUBSCRIBE: {
      SubscribePacket s;
      if (DecodeSubscribe(h.flags, body, s) == DecodeError::None) checkSubscribe(body, s);
      break;
    }
    case UNSUBSCRIBE: {
      UnsubscribePacket u;
      if (DecodeUnsubscribe(h.flags, body, u) == DecodeError::None) checkUnsubscribe(body, u);
      break;
    }
    case PUBACK:
    case PUBREC:
    case PUBREL:
    case PUBCOMP: {
      uint16_t id = 0;
      if (DecodeAck(h.type, h.flags, body, id) == DecodeError::None) {
        std::string again;
        appendId(again, id);
        FUZZ_CHECK(again == body);
      }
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
