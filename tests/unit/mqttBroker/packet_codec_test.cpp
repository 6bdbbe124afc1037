/*
 * Checks the MQTT packet codec against byte strings written out by hand, and then its encoders
 * against its decoders. The packet decoders take the fixed header's flags apart from the body, so
 * a test can feed them a body with no header in front. CONNECT goes through two stages: decoding
 * rejects a body that breaks the format, and validation picks the CONNACK code, if there is one,
 * for a body that decodes. Encoders append to a string, so several packets can share one buffer,
 * and a refused packet must leave that buffer as it was.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "mqttBroker/vesk-zr56/broker/packet.h"

namespace broker {
namespace {

// Taking int lets a list hold values such as 0xFF, which would be a narrowing error for a signed
// char. Zero bytes are kept, where a C string would end at them.
std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

// The length prefix has two bytes, high byte first, so str("id") is 00 02 'i' 'd'. It holds for
// strings of up to 0xFFFF bytes.
std::string str(const std::string& s) { return bytes({int(s.size() >> 8), int(s.size() & 0xFF)}) + s; }

struct FrameCase {
  const char* name;
  std::string data;
  FrameStatus status;
  // Zero here means that the parsed length is not compared, as for a header cut off before its
  // length is complete.
  uint32_t length;
};

// Each length byte carries seven bits, lowest group first: 80 01 is 0 + 1 * 128 = 128. NeedMore
// covers both an unfinished header and a finished one whose body is still missing; in the second
// case the length must already be filled in, as in the row that expects 5.
TEST(FixedHeader, RemainingLengthForms) {
  const FrameCase cases[] = {
      {"one byte", bytes({0x30, 0x00}), FrameStatus::Complete, 0},
      {"one byte, body missing", bytes({0x30, 0x05, 1, 2}), FrameStatus::NeedMore, 5},
      {"only the type byte", bytes({0x30}), FrameStatus::NeedMore, 0},
      {"two bytes, 128", bytes({0x30, 0x80, 0x01}) + std::string(128, 'x'), FrameStatus::Complete, 128},
      {"length continues past the data", bytes({0x30, 0x80}), FrameStatus::NeedMore, 0},
      {"four bytes, the largest", bytes({0x30, 0xFF, 0xFF, 0xFF, 0x7F}), FrameStatus::NeedMore, kMaxRemainingLength},
      {"a fifth length byte", bytes({0x30, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}), FrameStatus::Malformed, 0},
  };
  for (const auto& c : cases) {
    FixedHeader h;
    auto status = ParseFixedHeader(reinterpret_cast<const uint8_t*>(c.data.data()), c.data.size(), h);
    EXPECT_EQ(status, c.status) << c.name;
    if (status != FrameStatus::Malformed && c.length) {
      EXPECT_EQ(h.remainingLength, c.length) << c.name;
    }
  }
}

TEST(FixedHeader, EncodedLengthsReadBack) {
  // The values lie on both sides of each point where the length needs one more byte: 127 takes one
  // and 128 two, 16384 takes three and 2097152 four.
  for (uint32_t n : {0u, 127u, 128u, 16383u, 16384u, 2097151u, 2097152u, kMaxRemainingLength}) {
    std::string data(1, '\x30');
    AppendRemainingLength(data, n);
    FixedHeader h;
    // The status is ignored because no body follows the header; the header fields must be filled
    // in even so. headerLength counts the type byte too, so it is 2 for 127 and 3 for 128.
    ParseFixedHeader(reinterpret_cast<const uint8_t*>(data.data()), data.size(), h);
    EXPECT_EQ(h.remainingLength, n);
    EXPECT_EQ(h.headerLength, data.size());
  }
}

// rest must hold the fields in wire order: client id, will topic, will message, user name,
// password, each present only if its flag is set. The bytes 0, 60 are the keep-alive.
std::string connectBody(const std::string& name, int level, int flags, const std::string& rest) {
  return str(name) + bytes({level, flags, 0, 60}) + rest;
}

struct ConnectCase {
  const char* name;
  std::string body;
  bool malformed;
  std::optional<uint8_t> code;  // when well-formed: CONNACK code, nullopt = no CONNACK
};

// The flags are bits: 0x02 clean session, 0x04 will, 0x18 will QoS, 0x20 will retain, 0x40
// password, 0x80 user name. So 0x2E is a retained will at QoS 1 in a clean session, 0x1E sets both
// QoS bits and gives the invalid QoS 3, and 0x0A gives a QoS with no will.
TEST(Connect, DecodingAndValidation) {
  const ConnectCase cases[] = {
      {"plain", connectBody("MQTT", 4, 0x02, str("id")), false, Accepted},
      {"3.1 name and level", connectBody("MQIsdp", 3, 0x02, str("id")), false, Accepted},
      {"level 5", connectBody("MQTT", 5, 0x02, str("id")), false, RefusedProtocolVersion},
      {"level 3 with MQTT", connectBody("MQTT", 3, 0x02, str("id")), false, RefusedProtocolVersion},
      {"other protocol name", connectBody("HTTP", 4, 0x02, str("id")), false, std::nullopt},
      {"reserved flag", connectBody("MQTT", 4, 0x03, str("id")), false, std::nullopt},
      {"empty id, clean", connectBody("MQTT", 4, 0x02, str("")), false, Accepted},
      {"empty id, persistent", connectBody("MQTT", 4, 0x00, str("")), false, RefusedIdentifierRejected},
      {"password without user", connectBody("MQTT", 4, 0x42, str("id") + str("pw")), false,
       RefusedBadUsernameOrPassword},
      {"user and password", connectBody("MQTT", 4, 0xC2, str("id") + str("u") + str("pw")), false, Accepted},
      {"will", connectBody("MQTT", 4, 0x2E, str("id") + str("w/t") + str("bye")), false, Accepted},
      {"will QoS 3", connectBody("MQTT", 4, 0x1E, str("id") + str("w/t") + str("bye")), true, {}},
      {"will QoS without will", connectBody("MQTT", 4, 0x0A, str("id")), true, {}},
      {"will topic with wildcard", connectBody("MQTT", 4, 0x06, str("id") + str("w/#") + str("x")), true, {}},
      {"trailing bytes", connectBody("MQTT", 4, 0x02, str("id") + "x"), true, {}},
      {"cut in the client id", connectBody("MQTT", 4, 0x02, bytes({0, 5}) + "ab"), true, {}},
      {"client id not UTF-8", connectBody("MQTT", 4, 0x02, str("\xC3\x28")), true, {}},
  };
  for (const auto& c : cases) {
    ConnectPacket p;
    auto error = DecodeConnect(0, c.body, p);
    EXPECT_EQ(error == DecodeError::Malformed, c.malformed) << c.name;
    // Only a packet that decoded is validated; a malformed one may have left its fields partly
    // filled.
    if (!c.malformed) {
      EXPECT_EQ(ValidateConnect(p), c.code) << c.name;
    }
  }
}

TEST(Connect, FieldsAreRead) {
  ConnectPacket p;
  // 0xF6 sets every flag but the low will QoS bit and the reserved one, so the will has QoS 2 and
  // every optional field is present.
  ASSERT_EQ(
      DecodeConnect(0, connectBody("MQTT", 4, 0xF6, str("me") + str("w/t") + str("bye") + str("u") + str("pw")), p),
      DecodeError::None);
  EXPECT_EQ(p.clientId, "me");
  EXPECT_EQ(p.keepAlive, 60);
  EXPECT_TRUE(p.cleanSession);
  ASSERT_TRUE(p.will);
  EXPECT_EQ(p.will->topic, "w/t");
  EXPECT_EQ(p.will->payload, "bye");
  EXPECT_EQ(p.will->qos, 2);
  EXPECT_TRUE(p.will->retain);
  EXPECT_EQ(p.username, "u");
  EXPECT_EQ(p.password, "pw");
  EXPECT_NE(DecodeConnect(1, connectBody("MQTT", 4, 0x02, str("id")), p), DecodeError::None) << "header flags";
}

struct PublishCase {
  const char* name;
  uint8_t flags;
  std::string body;
  bool malformed;
};

// In the header flags bit 0 is retain, bits 1 and 2 are the QoS and bit 3 is dup. A packet
// identifier follows the topic only above QoS 0, and it must not be zero.
TEST(Publish, Decoding) {
  const PublishCase cases[] = {
      {"QoS 0", 0x00, str("a/b") + "payload", false},
      {"QoS 1 with id", 0x02, str("a/b") + bytes({0, 1}) + "p", false},
      {"QoS 1 with id 0", 0x02, str("a/b") + bytes({0, 0}) + "p", true},
      {"QoS 2 without id", 0x04, str("a/b"), true},
      {"empty topic", 0x00, str("") + "p", true},
      {"plus in topic", 0x00, str("a/+/b"), true},
      {"hash in topic", 0x00, str("a/#"), true},
      {"topic not UTF-8", 0x00, str("a/\xFF"), true},
      {"topic with NUL", 0x00, str(std::string("a\0b", 3)), true},
      {"topic cut short", 0x00, bytes({0, 9}) + "a/b", true},
      {"empty payload", 0x01, str("a"), false},
  };
  for (const auto& c : cases) {
    PublishPacket p;
    EXPECT_EQ(DecodePublish(c.flags, c.body, p) == DecodeError::Malformed, c.malformed) << c.name;
  }
  PublishPacket p;
  // 0x0D is binary 1101: dup, QoS 2 and retain together.
  ASSERT_EQ(DecodePublish(0x0D, str("t") + bytes({0x12, 0x34}) + "xyz", p), DecodeError::None);
  EXPECT_EQ(p.topic, "t");
  EXPECT_EQ(p.packetId, 0x1234);
  EXPECT_EQ(p.payload, "xyz");
  EXPECT_EQ(p.qos, 2);
  EXPECT_TRUE(p.dup);
  EXPECT_TRUE(p.retain);
}

TEST(SubscribeUnsubscribe, Decoding) {
  SubscribePacket s;
  EXPECT_EQ(DecodeSubscribe(0x02, bytes({0, 7}) + str("a/#") + bytes({2}) + str("b") + bytes({0}), s),
            DecodeError::None);
  ASSERT_EQ(s.subscriptions.size(), 2u);
  EXPECT_EQ(s.packetId, 7);
  EXPECT_EQ(s.subscriptions[0].filter, "a/#");
  EXPECT_EQ(s.subscriptions[0].qos, 2);
  // Each body breaks one rule while the header flags stay at the required 0x02, so a rejection can
  // only come from the body.
  const std::pair<const char*, std::string> badSubscribes[] = {
      {"no filter", bytes({0, 7})},
      {"QoS 3", bytes({0, 7}) + str("a") + bytes({3})},
      {"reserved QoS bits", bytes({0, 7}) + str("a") + bytes({0x10})},
      {"missing QoS byte", bytes({0, 7}) + str("a")},
      {"id 0", bytes({0, 0}) + str("a") + bytes({0})},
  };
  for (const auto& [name, body] : badSubscribes) {
    SubscribePacket p;
    EXPECT_EQ(DecodeSubscribe(0x02, body, p), DecodeError::Malformed) << name;
  }
  EXPECT_EQ(DecodeSubscribe(0x00, bytes({0, 7}) + str("a") + bytes({0}), s), DecodeError::Malformed) << "flags";

  UnsubscribePacket u;
  // Unlike SUBSCRIBE, the filters follow one another with no QoS byte between them.
  EXPECT_EQ(DecodeUnsubscribe(0x02, bytes({0, 9}) + str("a") + str("b/+"), u), DecodeError::None);
  EXPECT_EQ(u.filters, (std::vector<std::string>{"a", "b/+"}));
  UnsubscribePacket empty;
  EXPECT_EQ(DecodeUnsubscribe(0x02, bytes({0, 9}), empty), DecodeError::Malformed);
}

// An acknowledgement's body is exactly the two-byte packet identifier, high byte first. PUBREL
// must carry header flags 2, where the other acknowledgements tried here carry 0.
TEST(Acks, FlagsAndLength) {
  uint16_t id = 0;
  EXPECT_EQ(DecodeAck(PUBACK, 0, bytes({1, 2}), id), DecodeError::None);
  EXPECT_EQ(id, 0x0102);
  EXPECT_EQ(DecodeAck(PUBREL, 2, bytes({0, 5}), id), DecodeError::None);
  EXPECT_EQ(DecodeAck(PUBREL, 0, bytes({0, 5}), id), DecodeError::Malformed);
  EXPECT_EQ(DecodeAck(PUBCOMP, 0, bytes({0, 5, 6}), id), DecodeError::Malformed);
  EXPECT_EQ(DecodeAck(PUBREC, 0, bytes({0}), id), DecodeError::Malformed);
  EXPECT_EQ(DecodeEmpty(0, ""), DecodeError::None);
  EXPECT_EQ(DecodeEmpty(0, "x"), DecodeError::Malformed);
}

TEST(Encoding, PacketsOnTheWire) {
  std::string out;
  EncodeConnack(out, true, 0);
  EncodeAck(out, PUBREL, 0x0203);
  EncodeAck(out, UNSUBACK, 9);
  EncodeSuback(out, 4, {0, 2, kSubackFailure});
  EncodePingresp(out);
  // In order: CONNACK with session present, PUBREL for 0x0203 (its flags 2 make 0x60 into 0x62),
  // UNSUBACK for 9, SUBACK for 4 with three result codes, and PINGRESP with no body.
  EXPECT_EQ(out, bytes({0x20, 2, 1, 0, 0x62, 2, 2, 3, 0xB0, 2, 0, 9, 0x90, 5, 0, 4, 0, 2, 0x80, 0xD0, 0}));

  std::string pub;
  ASSERT_TRUE(EncodePublish(pub, "a/b", "xy", 1, 0x0A0B, true, true));
  // 0x3B is type 3 with dup (8), QoS 1 (2) and retain (1). The length 9 is 2 + 3 for the topic, 2
  // for the identifier and 2 for the payload.
  EXPECT_EQ(pub, bytes({0x3B, 9, 0, 3}) + "a/b" + bytes({0x0A, 0x0B}) + "xy");
  // What the broker encodes, it decodes back.
  PublishPacket back;
  ASSERT_EQ(DecodePublish(pub[0] & 0x0F, std::string_view(pub).substr(2), back), DecodeError::None);
  EXPECT_EQ(back.topic, "a/b");
  EXPECT_EQ(back.payload, "xy");
  EXPECT_EQ(back.packetId, 0x0A0B);
}

TEST(Encode, RefusesWhatTheWireFormatCannotCarryAndAppendsNothing) {
  // 0xFFFF is the largest length that the two-byte prefix can state, so one byte more cannot be
  // sent.
  const std::string longest(0xFFFF, 'a'), tooLong(0x10000, 'a');
  struct Case {
    const char* name;
    std::function<bool(std::string&)> encode;
    bool ok;
  };
  const Case cases[] = {
      {"publish, longest topic", [&](std::string& o) { return EncodePublish(o, longest, "v", 1, 1, false, false); },
       true},
      {"publish, topic too long", [&](std::string& o) { return EncodePublish(o, tooLong, "v", 1, 1, false, false); },
       false},
      {"publish, packet too long",
       [&](std::string& o) { return EncodePublish(o, "t", std::string(kMaxRemainingLength, 'x'), 0, 0, false, false); },
       false},
      {"connect, id too long", [&](std::string& o) { return EncodeConnect(o, tooLong, true, 0); }, false},
      {"subscribe, filter too long",
       [&](std::string& o) {
         // The first filter is valid, so a refusal at the second must not leave the first one's
         // bytes in the output.
         return EncodeSubscribe(o, 1, {"a", tooLong}, 1);
       },
       false},
  };
  for (const auto& c : cases) {
    std::string out = "before";
    EXPECT_EQ(c.encode(out), c.ok) << c.name;
    if (!c.ok) {
      EXPECT_EQ(out, "before") << c.name;
    }
  }
  // The longest topic goes out whole and comes back.
  std::string pub;
  ASSERT_TRUE(EncodePublish(pub, longest, "v", 1, 1, false, false));
  FixedHeader h;
  ASSERT_EQ(ParseFixedHeader(reinterpret_cast<const uint8_t*>(pub.data()), pub.size(), h), FrameStatus::Complete);
  PublishPacket back;
  // The body is 2 + 65535 + 2 + 1 = 65540 bytes, which needs three length bytes, so the offset
  // comes from the parsed header and not from a fixed 2.
  ASSERT_EQ(DecodePublish(h.flags, std::string_view(pub).substr(h.headerLength), back), DecodeError::None);
  EXPECT_EQ(back.topic, longest);
  EXPECT_EQ(back.payload, "v");
}

}  // namespace
}  // namespace broker
