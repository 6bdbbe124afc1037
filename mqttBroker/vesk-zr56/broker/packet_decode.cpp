// Decoding of the packets a client sends, with the checks MQTT 3.1.1 puts on
// each field; a failed check closes the sender's connection.
#include "mqttBroker/vesk-zr56/broker/packet.h"
#include "mqttBroker/vesk-zr56/broker/topic.h"

namespace broker {
namespace {

// Cursor over a packet body; every read checks the bounds.
class Reader {
 public:
  explicit Reader(std::string_view body) : body_(body) {}

  bool u8(uint8_t& v) {
    if (pos_ + 1 > body_.size()) return false;
    v = static_cast<uint8_t>(body_[pos_++]);
    return true;
  }
  // High byte first: 0x01 0x2C reads as 300. The casts to uint8_t matter because a signed char of
  // 0x80 or more would sign-extend and spoil the upper bits.
  bool u16(uint16_t& v) {
    if (pos_ + 2 > body_.size()) return false;
    v = static_cast<uint16_t>(static_cast<uint8_t>(body_[pos_]) << 8 | static_cast<uint8_t>(body_[pos_ + 1]));
    pos_ += 2;
    return true;
  }
  // Length-prefixed binary data.
  bool bytes(std::string& v) {
    // The prefix is already consumed when the second test runs, so a length past the end fails
    // with the cursor behind the prefix; the decoders then give up on the packet.
    uint16_t n;
    if (!u16(n) || pos_ + n > body_.size()) return false;
    v.assign(body_.substr(pos_, n));
    pos_ += n;
    return true;
  }
  // Length-prefixed UTF-8 text.
  bool text(std::string& v) { return bytes(v) && ValidUtf8(v); }
  std::string_view rest() {
    auto r = body_.substr(pos_);
    pos_ = body_.size();
    return r;
  }
  bool done() const { return pos_ == body_.size(); }

 private:
  std::string_view body_;
  size_t pos_ = 0;
};

constexpr DecodeError kBad = DecodeError::Malformed;
constexpr DecodeError kOk = DecodeError::None;

}  // namespace

// Fills out once the length bytes have ended, so also on a NeedMore that lacks only body bytes. An
// earlier NeedMore, or Malformed, leaves it untouched.
FrameStatus ParseFixedHeader(const uint8_t* data, size_t size, FixedHeader& out) {
  if (size < 2) return FrameStatus::NeedMore;
  uint32_t length = 0;
  uint32_t multiplier = 1;
  size_t i = 1;
  for (;; ++i) {
    // Tested before the size, so a fourth length byte with its continuation bit set is refused
    // without waiting for a fifth.
    if (i > 4) return FrameStatus::Malformed;  // at most four length bytes
    if (i >= size) return FrameStatus::NeedMore;
    uint8_t b = data[i];
    // Seven bits per byte, lowest group first: 0xC1 0x02 gives 65 + 2 * 128 = 321.
    length += (b & 0x7F) * multiplier;
    if ((b & 0x80) == 0) break;
    multiplier *= 128;
  }
  out.type = data[0] >> 4;
  out.flags = data[0] & 0x0F;
  out.remainingLength = length;
  out.headerLength = i + 1;
  // The loop ended with i below size, so headerLength is at most size and the subtraction cannot
  // wrap.
  return size - out.headerLength >= length ? FrameStatus::Complete : FrameStatus::NeedMore;
}

DecodeError DecodeConnect(uint8_t flags, std::string_view body, ConnectPacket& out) {
  if (flags != 0) return kBad;
  Reader r(body);
  uint8_t connectFlags;
  if (!r.text(out.protocolName) || !r.u8(out.protocolLevel) || !r.u8(connectFlags) || !r.u16(out.keepAlive))
    return kBad;
  out.reservedBit = connectFlags & 0x01;
  out.cleanSession = connectFlags & 0x02;
  bool willFlag = connectFlags & 0x04;
  // With connectFlags 0xCE the will has QoS 1 and no retain, and user name, password and clean
  // session are set.
  uint8_t willQos = (connectFlags >> 3) & 0x03;
  bool willRetain = connectFlags & 0x20;
  out.passwordFlag = connectFlags & 0x40;
  out.usernameFlag = connectFlags & 0x80;
  if (!r.text(out.clientId)) return kBad;
  if (willFlag) {
    if (willQos > 2) return kBad;
    Will will;
    will.qos = willQos;
    will.retain = willRetain;
    if (!r.text(will.topic) || !ValidTopicName(will.topic) || !r.bytes(will.payload)) return kBad;
    out.will = std::move(will);
  } else if (willQos != 0 || willRetain) {
    return kBad;
  }
  if (out.usernameFlag && !r.text(out.username)) return kBad;
  if (out.passwordFlag && !r.bytes(out.password)) return kBad;
  return r.done() ? kOk : kBad;
}

// A nullopt and a held 0 mean opposite things, so callers must test for a value before reading the
// code. Breaches that get no reply are tested first, then the version, then the login flags and
// client id.
std::optional<uint8_t> ValidateConnect(const ConnectPacket& p) {
  if (p.reservedBit) return std::nullopt;
  if (p.protocolName != "MQTT" && p.protocolName != "MQIsdp") return std::nullopt;
  if ((p.protocolName == "MQTT" && p.protocolLevel != 4) || (p.protocolName == "MQIsdp" && p.protocolLevel != 3))
    return RefusedProtocolVersion;
  if (p.passwordFlag && !p.usernameFlag) return RefusedBadUsernameOrPassword;
  if (p.clientId.empty() && !p.cleanSession) return RefusedIdentifierRejected;
  return Accepted;
}

// Flags 0x0B mean dup, QoS 1 and retain. At QoS 0 the packet has no identifier, and packetId keeps
// what out held before.
DecodeError DecodePublish(uint8_t flags, std::string_view body, PublishPacket& out) {
  out.dup = flags & 0x08;
  out.qos = (flags >> 1) & 0x03;
  out.retain = flags & 0x01;
  Reader r(body);
  if (!r.text(out.topic) || !ValidTopicName(out.topic)) return kBad;
  if (out.qos > 0) {
    if (!r.u16(out.packetId) || out.packetId == 0) return kBad;
  }
  out.payload.assign(r.rest());
  return kOk;
}

// Filters are appended, so out must come in with an empty list for the last test to prove that
// this packet held one.
DecodeError DecodeSubscribe(uint8_t flags, std::string_view body, SubscribePacket& out) {
  if (flags != 0x02) return kBad;
  Reader r(body);
  if (!r.u16(out.packetId) || out.packetId == 0) return kBad;
  while (!r.done()) {
    Subscription s;
    if (!r.text(s.filter) || !r.u8(s.qos) || s.qos > 2) return kBad;  // reserved bits too
    out.subscriptions.push_back(std::move(s));
  }
  return out.subscriptions.empty() ? kBad : kOk;
}

DecodeError DecodeUnsubscribe(uint8_t flags, std::string_view body, UnsubscribePacket& out) {
  if (flags != 0x02) return kBad;
  Reader r(body);
  if (!r.u16(out.packetId) || out.packetId == 0) return kBad;
  while (!r.done()) {
    std::string filter;
    if (!r.text(filter)) return kBad;
    out.filters.push_back(std::move(filter));
  }
  return out.filters.empty() ? kBad : kOk;
}

DecodeError DecodeAck(uint8_t type, uint8_t flags, std::string_view body, uint16_t& packetId) {
  // PUBREL is the one acknowledgement with a fixed flag bit; EncodeAck sets the same bit.
  if (flags != (type == PUBREL ? 0x02 : 0x00)) return kBad;
  Reader r(body);
  if (!r.u16(packetId) || !r.done()) return kBad;
  return kOk;
}

DecodeError DecodeEmpty(uint8_t flags, std::string_view body) { return flags == 0 && body.empty() ? kOk : kBad; }

}  // namespace broker
