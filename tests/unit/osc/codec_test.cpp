/*
 * Checks the OSC wire format in both directions: messages are encoded and decoded again, bundles
 * are flattened into a list of messages, and damaged datagrams are refused. The helpers build
 * bundles by hand and damage copies of good messages, so that a case differs from valid input in
 * one chosen place. A refused datagram must leave the output list empty.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "osc/codec.h"

namespace osc_codec_test {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// Bundle elements are preceded by their size as four bytes, highest first: a message of 28 bytes
// starts with 0, 0, 0, 28.
Bytes element(const Bytes& e) {
  Bytes out{static_cast<uint8_t>(e.size() >> 24), static_cast<uint8_t>(e.size() >> 16),
            static_cast<uint8_t>(e.size() >> 8), static_cast<uint8_t>(e.size())};
  out.insert(out.end(), e.begin(), e.end());
  return out;
}

Bytes bundleOf(const std::vector<Bytes>& elements) {
  // The length is given because the text holds zeros and would otherwise end at the first. The 16
  // bytes are "#bundle" with its zero and the eight-byte time tag, whose value 1 means "at once"
  // in OSC.
  Bytes out = bytesOf(std::string_view("#bundle\0\0\0\0\0\0\0\0\1", 16));
  for (const auto& e : elements) {
    auto framed = element(e);
    out.insert(out.end(), framed.begin(), framed.end());
  }
  return out;
}

// The cases below rely on this layout of 28 bytes: the address of 18 characters padded to 20, the
// type tags ",i" padded from byte 20, and the number from byte 24.
const Bytes kMute = osc::EncodeMessage({"/_ch1/_output/mute", {osc::Int32(1)}});

// What a peer sends decodes to the same message, and encodes back to the same
// bytes: strings and blobs padded with zeros to four bytes.
TEST(OscCodec, MessagesOfEveryTypeDecodeAndEncodeToTheSameBytes) {
  const uint8_t blob[] = {1, 2, 3, 4, 5};
  const osc::Message m{"/a/b",
                       {osc::Int32(-7), osc::Float(0.75f), osc::String("abc"), osc::BlobOf(blob), osc::Bool(true),
                        osc::Bool(false), osc::Arg{.Type = 'N'}, osc::Arg{.Type = 'I'},
                        osc::Arg{.Type = 'h', .Int = -1}, osc::Arg{.Type = 'd', .Real = 1.5}}};
  const auto wire = osc::EncodeMessage(m);
  EXPECT_EQ(wire.size(), osc::EncodedSize(m));
  EXPECT_EQ(wire.size() % 4, 0u);
  std::vector<osc::Message> out;
  ASSERT_TRUE(osc::DecodeDatagram(wire, out));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], m);
  EXPECT_EQ(osc::EncodeMessage(out[0]), wire);
}

// Bundles run at once, flattened in order, two deep at most; an empty one is
// valid OSC and gives nothing.
TEST(OscCodec, BundlesFlattenInOrderTwoDeepAndMayBeEmpty) {
  const Bytes query = osc::EncodeMessage({"/info", {}});
  std::vector<osc::Message> out;
  ASSERT_TRUE(osc::DecodeDatagram(bundleOf({kMute, bundleOf({query})}), out));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].Address, "/_ch1/_output/mute");
  EXPECT_EQ(out[1].Address, "/info");

  // The list still holds two messages from the call above, so this also shows that decoding clears
  // it.
  ASSERT_TRUE(osc::DecodeDatagram(bundleOf({}), out));
  EXPECT_TRUE(out.empty());

  std::string error;
  // Three bundles inside one another are one level too many, even though the message at the centre
  // is good.
  EXPECT_FALSE(osc::DecodeDatagram(bundleOf({bundleOf({bundleOf({kMute})})}), out, &error));
  EXPECT_EQ(error, "bundles nested too deep");
  EXPECT_TRUE(out.empty());
}

// Works on a copy, so kMute stays intact for the other cases.
Bytes withByte(Bytes b, size_t at, uint8_t v) {
  b.at(at) = v;
  return b;
}

Bytes cut(Bytes b, size_t n) {
  b.resize(b.size() - n);
  return b;
}

// Every length is checked against the datagram; a bad datagram gives
// nothing at all, not the messages before the fault.
TEST(OscCodec, MalformedDatagramsAreRefusedWhole) {
  const Bytes blob = osc::EncodeMessage({"/b", {osc::BlobOf(std::vector<uint8_t>{9, 9})}});
  Bytes blobTooLong = blob;
  // The size is stored highest byte first, so byte 11 is its lowest and the size goes from 2 to
  // 200.
  blobTooLong[8 + 3] = 200;  // the blob's size after "/b\0\0,b\0\0"
  // This message and the list below each pass their bound by exactly one.
  Bytes manyArgs = osc::EncodeMessage({"/m", std::vector<osc::Arg>(osc::kMaxArgs + 1, osc::Int32(0))});
  std::vector<Bytes> many(osc::kMaxMessagesPerDatagram + 1, osc::EncodeMessage({"/i", {}}));
  // The cuts are chosen to reach different checks. One byte less leaves 27, which is not a
  // multiple of four; four less leaves 24, which is aligned but has lost the number that the tag
  // promises. In the bundle the same cut leaves an element that claims 28 bytes with 24 there.
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"empty", {}},
      {"not four-aligned", cut(kMute, 1)},
      {"no address slash", withByte(kMute, 0, 'x')},
      {"address not terminated", bytesOf("/abc")},
      {"padding not zero", withByte(osc::EncodeMessage({"/a", {}}), 3, 'x')},
      {"type tags without comma", withByte(kMute, 20, 'x')},
      {"unknown type tag", withByte(kMute, 21, 'q')},
      {"argument missing", cut(kMute, 4)},
      {"bytes after the arguments",
       [] {
         auto b = kMute;
         b.insert(b.end(), 4, 0);
         return b;
       }()},
      {"blob longer than the datagram", blobTooLong},
      {"more than 16 arguments", manyArgs},
      {"element size past the end", cut(bundleOf({kMute}), 4)},
      {"element size zero",
       [] {
         auto b = bundleOf({});
         b.insert(b.end(), 4, 0);
         return b;
       }()},
      {"a good message before a bad one", bundleOf({kMute, bytesOf("/x\0")})},
      {"more than 64 messages", bundleOf(many)},
      {"longer than the receive buffer", Bytes(osc::kMaxDatagramBytes + 4, 0)},
  };
  for (const auto& [what, bytes] : cases) {
    std::vector<osc::Message> out;
    EXPECT_FALSE(osc::DecodeDatagram(bytes, out)) << what;
    EXPECT_TRUE(out.empty()) << what;
  }
}

}  // namespace osc_codec_test
