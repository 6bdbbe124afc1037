// MQTT 3.1.1 control packets as plain records, and the wire codec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace broker {

enum PacketType : uint8_t {
  CONNECT = 1,
  CONNACK = 2,
  PUBLISH = 3,
  PUBACK = 4,
  PUBREC = 5,
  PUBREL = 6,
  PUBCOMP = 7,
  SUBSCRIBE = 8,
  SUBACK = 9,
  UNSUBSCRIBE = 10,
  UNSUBACK = 11,
  PINGREQ = 12,
  PINGRESP = 13,
  DISCONNECT = 14,
};

// CONNACK return codes.
enum ConnackCode : uint8_t {
  Accepted = 0,
  RefusedProtocolVersion = 1,
  RefusedIdentifierRejected = 2,
  RefusedServerUnavailable = 3,
  RefusedBadUsernameOrPassword = 4,
  RefusedNotAuthorized = 5,
};

constexpr uint8_t kSubackFailure = 0x80;
// Largest remaining length four length bytes can carry.
constexpr uint32_t kMaxRemainingLength = 268'435'455;

struct FixedHeader {
  uint8_t type = 0;
  uint8_t flags = 0;
  uint32_t remainingLength = 0;
  size_t headerLength = 0;  // type byte plus length bytes
};

enum class FrameStatus { Complete, NeedMore, Malformed };

// Reads the fixed header at the start of data. Complete only when the whole
// packet (header and remaining length) is in data.
FrameStatus ParseFixedHeader(const uint8_t* data, size_t size, FixedHeader& out);

struct Will {
  std::string topic;
  std::string payload;
  uint8_t qos = 0;
  bool retain = false;
};

struct ConnectPacket {
  std::string protocolName;
  uint8_t protocolLevel = 0;
  bool cleanSession = false;
  bool reservedBit = false;
  bool usernameFlag = false;
  bool passwordFlag = false;
  uint16_t keepAlive = 0;
  std::string clientId;
  std::optional<Will> will;
  std::string username;
  std::string password;
};

struct PublishPacket {
  std::string topic;
  std::string payload;
  uint8_t qos = 0;  // 3 is decoded as is; the handler closes the connection
  bool dup = false;
  bool retain = false;
  uint16_t packetId = 0;
};

struct Subscription {
  std::string filter;
  uint8_t qos = 0;
};

struct SubscribePacket {
  uint16_t packetId = 0;
  std::vector<Subscription> subscriptions;
};

struct UnsubscribePacket {
  uint16_t packetId = 0;
  std::vector<std::string> filters;
};

enum class DecodeError {
  None,
  Malformed,  // wire format broken: lengths, flags, strings, QoS bits
};

// Decoders take the packet body (after the fixed header). They check the wire
// format and the MQTT rules on each field (UTF-8, reserved flags, packet id
// not zero, no wildcard in a PUBLISH topic, at least one filter, ...).
DecodeError DecodeConnect(uint8_t flags, std::string_view body, ConnectPacket& out);
DecodeError DecodePublish(uint8_t flags, std::string_view body, PublishPacket& out);
DecodeError DecodeSubscribe(uint8_t flags, std::string_view body, SubscribePacket& out);
DecodeError DecodeUnsubscribe(uint8_t flags, std::string_view body, UnsubscribePacket& out);
// PUBACK, PUBREC, PUBREL, PUBCOMP: a packet identifier only.
DecodeError DecodeAck(uint8_t type, uint8_t flags, std::string_view body, uint16_t& packetId);
// PINGREQ, DISCONNECT: no body.
DecodeError DecodeEmpty(uint8_t flags, std::string_view body);

// The CONNACK code for a decoded CONNECT (0 when it is acceptable), or
// nullopt when the CONNECT breaks the protocol and gets no CONNACK at all.
std::optional<uint8_t> ValidateConnect(const ConnectPacket& packet);

// Encoders append to out, so one buffer can carry many packets. Those that
// take texts refuse (append nothing, return false) what the wire format
// cannot carry: a text over 65,535 bytes, a packet over kMaxRemainingLength.
void EncodeConnack(std::string& out, bool sessionPresent, uint8_t code);
// Whether a PUBLISH of this topic and payload can be encoded at all.
bool PublishEncodable(std::string_view topic, size_t payloadSize);
[[nodiscard]] bool EncodePublish(std::string& out, std::string_view topic, std::string_view payload, uint8_t qos,
                                 uint16_t packetId, bool dup, bool retain);
void EncodeAck(std::string& out, uint8_t type, uint16_t packetId);  // PUBACK..PUBCOMP, UNSUBACK
void EncodeSuback(std::string& out, uint16_t packetId, const std::vector<uint8_t>& codes);
void EncodePingresp(std::string& out);
// What the in-process client sends (MQTT 3.1.1, no will, no login).
bool EncodeConnect(std::string& out, std::string_view clientId, bool cleanSession, uint16_t keepAlive);
bool EncodeSubscribe(std::string& out, uint16_t packetId, const std::vector<std::string>& filters, uint8_t qos);

// Used by the encoders; exposed for tests.
void AppendRemainingLength(std::string& out, uint32_t length);

}  // namespace broker
