// Encoding of the packets the broker sends, and of the few its in-process
// client sends.
#include "mqttBroker/vesk-zr56/broker/packet.h"

namespace broker {
namespace {

// High byte first, the order Reader::u16 expects: 300 goes out as 0x01 0x2C.
void appendU16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v >> 8));
  out.push_back(static_cast<char>(v & 0xFF));
}

// What a length-prefixed text and a remaining length can carry.
bool fitsU16(std::string_view text) { return text.size() <= 0xFFFF; }
bool fitsRemaining(size_t length) { return length <= kMaxRemainingLength; }

}  // namespace

// Writes seven bits per byte, lowest group first, the top bit meaning that more follow: 321
// becomes 0xC1 0x02, and 0 still takes one byte. A length above kMaxRemainingLength would need a
// fifth byte, which ParseFixedHeader rejects.
void AppendRemainingLength(std::string& out, uint32_t length) {
  do {
    uint8_t b = length % 128;
    length /= 128;
    if (length > 0) b |= 0x80;
    out.push_back(static_cast<char>(b));
  } while (length > 0);
}

void EncodeConnack(std::string& out, bool sessionPresent, uint8_t code) {
  out.push_back(static_cast<char>(CONNACK << 4));
  out.push_back(2);
  out.push_back(sessionPresent ? 1 : 0);
  out.push_back(static_cast<char>(code));
}

// Counts the two identifier bytes whatever the QoS, so a message that passes here also fits when a
// receiver gets it at a lower one.
bool PublishEncodable(std::string_view topic, size_t payloadSize) {
  return fitsU16(topic) && fitsRemaining(2 + topic.size() + 2 + payloadSize);
}

bool EncodePublish(std::string& out, std::string_view topic, std::string_view payload, uint8_t qos, uint16_t packetId,
                   bool dup, bool retain) {
  // Topic "a/b" with 5 payload bytes takes 12 at QoS 1 and 10 at QoS 0. Both limits are tested
  // before the first append, so a refusal leaves packets already in out intact.
  const size_t length = 2 + topic.size() + (qos > 0 ? 2 : 0) + payload.size();
  if (!fitsU16(topic) || !fitsRemaining(length)) return false;
  out.push_back(static_cast<char>(PUBLISH << 4 | (dup ? 0x08 : 0) | qos << 1 | (retain ? 1 : 0)));
  AppendRemainingLength(out, static_cast<uint32_t>(length));
  appendU16(out, static_cast<uint16_t>(topic.size()));
  out.append(topic);
  if (qos > 0) appendU16(out, packetId);
  out.append(payload);
  return true;
}

void EncodeAck(std::string& out, uint8_t type, uint16_t packetId) {
  out.push_back(static_cast<char>(type << 4 | (type == PUBREL ? 0x02 : 0)));
  out.push_back(2);
  appendU16(out, packetId);
}

void EncodeSuback(std::string& out, uint16_t packetId, const std::vector<uint8_t>& codes) {
  out.push_back(static_cast<char>(SUBACK << 4));
  AppendRemainingLength(out, static_cast<uint32_t>(2 + codes.size()));
  appendU16(out, packetId);
  out.append(codes.begin(), codes.end());
}

void EncodePingresp(std::string& out) {
  out.push_back(static_cast<char>(PINGRESP << 4));
  out.push_back(0);
}

namespace {

// Callers check fitsU16 first: the cast would cut a longer size while the whole text is appended,
// and the reader would lose its place.
void appendString(std::string& out, std::string_view text) {
  appendU16(out, static_cast<uint16_t>(text.size()));
  out.append(text);
}

}  // namespace

bool EncodeConnect(std::string& out, std::string_view clientId, bool cleanSession, uint16_t keepAlive) {
  if (!fitsU16(clientId)) return false;
  out.push_back(static_cast<char>(CONNECT << 4));
  // The 10 is the prefixed "MQTT" (6), level, flags and two keep-alive bytes. With the id limited
  // to 65,535 bytes, the sum stays far below kMaxRemainingLength.
  AppendRemainingLength(out, static_cast<uint32_t>(10 + 2 + clientId.size()));
  appendString(out, "MQTT");
  out.push_back(4);  // protocol level 3.1.1
  out.push_back(cleanSession ? 0x02 : 0);
  appendU16(out, keepAlive);
  appendString(out, clientId);
  return true;
}

bool EncodeSubscribe(std::string& out, uint16_t packetId, const std::vector<std::string>& filters, uint8_t qos) {
  // All filters are measured before anything is written, so one that is too long leaves out
  // unchanged. "a/b" and "#" give 2 + 6 + 4 = 12.
  size_t length = 2;
  for (const auto& f : filters) {
    if (!fitsU16(f)) return false;
    length += 2 + f.size() + 1;
  }
  if (!fitsRemaining(length)) return false;
  out.push_back(static_cast<char>(SUBSCRIBE << 4 | 0x02));
  AppendRemainingLength(out, static_cast<uint32_t>(length));
  appendU16(out, packetId);
  for (const auto& f : filters) {
    appendString(out, f);
    out.push_back(static_cast<char>(qos));
  }
  return true;
}

}  // namespace broker
