// Cutting a byte stream into packets whatever the reads look like.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "mqttBroker/vesk-zr56/broker/client_read_buffer.h"

namespace broker {
namespace {

struct Got {
  uint8_t type;
  std::string body;
  bool operator==(const Got&) const = default;
};

std::string frame(uint8_t first, const std::string& body) {
  std::string out(1, char(first));
  AppendRemainingLength(out, uint32_t(body.size()));
  return out + body;
}

// Feeds the stream in reads of the given sizes (the last size repeats).
struct Feeder {
  ClientReadBuffer buffer;
  std::vector<Got> got;
  size_t stopAfter = SIZE_MAX;

  ClientReadBuffer::Result feed(const std::string& stream, const std::vector<size_t>& sizes) {
    auto onPacket = [&](const FixedHeader& h, std::string_view body) {
      got.push_back({h.type, std::string(body)});
      return got.size() < stopAfter;
    };
    size_t pos = 0, i = 0;
    auto result = ClientReadBuffer::Result::Ok;
    while (pos < stream.size() && result == ClientReadBuffer::Result::Ok) {
      size_t n = std::min(sizes[std::min(i++, sizes.size() - 1)], stream.size() - pos);
      // A copy per read, as a reused scratch buffer would hold it only this long.
      std::vector<uint8_t> read(stream.begin() + pos, stream.begin() + pos + n);
      result = buffer.Feed(read.data(), read.size(), onPacket);
      pos += n;
    }
    return result;
  }
};

TEST(ClientReadBuffer, PacketsComeOutWholeHoweverTheReadsCutThem) {
  // Bodies whose lengths take one, two and three length bytes, and none.
  const std::vector<Got> packets = {
      {12, ""},
      {3, std::string(5, 'a')},
      {3, std::string(200, 'b')},
      {8, std::string(20000, 'c')},
      {3, std::string(127, 'd')},
      {12, ""},
      {3, std::string(128, 'e')},
      {14, ""},
  };
  std::string stream;
  for (const auto& p : packets) stream += frame(uint8_t(p.type << 4), p.body);

  std::mt19937 rng(7);
  std::vector<size_t> randomSizes;
  for (int i = 0; i < 2000; ++i) randomSizes.push_back(1 + rng() % 300);
  const struct {
    const char* name;
    std::vector<size_t> sizes;
  } cases[] = {
      {"all in one read", {stream.size()}},
      {"one byte per read", {1}},
      {"two bytes per read (length bytes split)", {2}},
      {"seven bytes per read", {7}},
      {"a header byte, then the rest", {1, stream.size()}},
      {"reads of random sizes", randomSizes},
  };
  for (const auto& c : cases) {
    Feeder f;
    EXPECT_EQ(f.feed(stream, c.sizes), ClientReadBuffer::Result::Ok) << c.name;
    EXPECT_EQ(f.got, packets) << c.name;
    EXPECT_EQ(f.buffer.Held(), 0u) << c.name;
  }
}

TEST(ClientReadBuffer, KeepsOnlyTheIncompletePacket) {
  std::string first = frame(0x30, "one"), second = frame(0x30, std::string(300, 'x'));
  Feeder f;
  EXPECT_EQ(f.feed(first + second.substr(0, 100), {first.size() + 100}), ClientReadBuffer::Result::Ok);
  ASSERT_EQ(f.got.size(), 1u);
  EXPECT_EQ(f.buffer.Held(), 100u);
  EXPECT_EQ(f.feed(second.substr(100), {second.size()}), ClientReadBuffer::Result::Ok);
  ASSERT_EQ(f.got.size(), 2u);
  EXPECT_EQ(f.got[1].body, std::string(300, 'x'));
  EXPECT_EQ(f.buffer.Held(), 0u);
}

TEST(ClientReadBuffer, StopsWhenTheHandlerSaysSo) {
  std::string stream = frame(0xE0, "") + frame(0xC0, "") + frame(0xC0, "");
  for (size_t size : {stream.size(), size_t(1)}) {
    Feeder f;
    f.stopAfter = 1;
    EXPECT_EQ(f.feed(stream, {size}), ClientReadBuffer::Result::Stopped) << size;
    EXPECT_EQ(f.got.size(), 1u) << size;
  }
}

TEST(ClientReadBuffer, APacketOverTheLimitIsRefusedOnItsHeaderBeforeItsBodyIsKept) {
  // A whole packet of exactly the limit passes; one byte more does not, and
  // what follows a refused header is never kept, however it arrives.
  const std::string atLimit = frame(0x30, std::string(98, 'x'));  // 1 + 1 + 98 = 100 bytes
  const std::string over = frame(0x30, std::string(99, 'x'));
  struct Case {
    const char* name;
    std::string stream;
    size_t got;
    ClientReadBuffer::Result result;
    size_t refused;
  };
  const Case cases[] = {
      {"at the limit", atLimit + atLimit, 2, ClientReadBuffer::Result::Ok, 0},
      {"one byte over, after one that fits", atLimit + over, 1, ClientReadBuffer::Result::TooLarge, 101},
      // 256 MB announced, with only the first bytes of its body sent.
      {"announced giant", std::string("\x30\xFF\xFF\xFF\x7F", 5) + std::string(50, 'x'), 0,
       ClientReadBuffer::Result::TooLarge, 268'435'455 + 5},
  };
  for (const auto& c : cases) {
    for (size_t size : {c.stream.size(), size_t(1), size_t(3)}) {
      Feeder f;
      f.buffer.SetMaxPacket(100);
      EXPECT_EQ(f.feed(c.stream, {size}), c.result) << c.name << " in reads of " << size;
      EXPECT_EQ(f.got.size(), c.got) << c.name << " in reads of " << size;
      EXPECT_EQ(f.buffer.Held(), 0u) << c.name << " in reads of " << size;
      if (c.refused) {
        EXPECT_EQ(f.buffer.Refused(), c.refused) << c.name;
      }
    }
  }
}

TEST(ClientReadBuffer, AnOversizedLengthIsMalformedAfterThePacketsBeforeIt) {
  // A fifth length byte: more than any packet may carry.
  std::string oversized = "\x30\xFF\xFF\xFF\xFF\x01";
  std::string stream = frame(0xC0, "") + oversized + frame(0xC0, "");
  for (size_t size : {stream.size(), size_t(1), size_t(3)}) {
    Feeder f;
    EXPECT_EQ(f.feed(stream, {size}), ClientReadBuffer::Result::Malformed) << size;
    EXPECT_EQ(f.got, (std::vector<Got>{{12, ""}})) << size;
  }
}

}  // namespace
}  // namespace broker
