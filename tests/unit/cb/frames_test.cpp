// The frame layouts against hand-written bytes: the service's codec and the
// simulator's, each on its own.
#include "cb/frames.h"

#include <gtest/gtest.h>

#include "cb/bit_map.h"
#include "cb/cb_data.h"
#include "cb/crc16.h"
#include "cb/exchange_cycle.h"
#include "sim/surface_frames.h"

namespace {

using Bytes = std::vector<uint8_t>;

// LEDs 0, 8, 49 and 55 lit; encoder lamp; fader 0 at 0x2F3 moving, fader 8 at
// 1023 moving, the others at 0 without the flag; strip meters 1..8 = 1..8;
// master left 0x1234, right 0xFFFF.
const Bytes kStateFrame = {
    0x5A, 0x5A, 0x26, 0x82, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01,  // LED bits: byte 3 holds 48..55, byte 9 holds 0..7
    0x80,                                                        // encoder lamp
    0xF3, 0x82, 0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0, 0,
    0xFF, 0x83, 1,    2,    3,    4,    5,    6,    7,    8,    0x34, 0x12, 0xFF, 0xFF, 0, 0,
    0x00,  // checksum, filled below
};

// Puts the checksum into a copy of the frame: bytes 3 to 42 are summed, the sum is inverted and
// its low byte goes into byte 43. Bytes 0 to 2 stay outside the sum. The frame must have at least
// 44 bytes, because the indexes are not checked.
Bytes withStateChecksum(Bytes frame) {
  unsigned sum = 0;
  for (size_t i = 3; i < 43; ++i) sum += frame[i];
  frame[43] = static_cast<uint8_t>(~sum);
  return frame;
}

// The service's values are set through free functions, so they outlive a test. Clearing them
// before and after each one keeps LEDs, faders and meters of one test out of the frame of the
// next.
class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cb::ResetData();
    cb::ResetInputBaseline();
  }
  void TearDown() override { cb::ResetData(); }
};

TEST_F(FrameTest, ServiceRendersTheStateFrameLayout) {
  // LED n sits in byte 9 - n / 8 at bit n % 8, so 49 and 55 share byte 3 as 0x02 + 0x80 = 0x82.
  for (int led : {0, 8, 49, 55}) cb::SetData("/led", led, cb::kLedOn);
  cb::SetData("/enc", 0, 1);
  // A fader takes two bytes, low byte first, with the moving flag in bit 7 of the high byte: 0x2F3
  // goes out as F3 82.
  cb::SetData("/fader", 0, 0x2F3);
  cb::SetData("/fader", 8, 5000);  // clamped to the top of the range
  for (int i = 0; i < 8; ++i) cb::SetData("/meter", i, i + 1);
  cb::SetMasterMeter(0x1234, 0xFFFF);
  const cb::StateFrame frame = cb::RenderStateFrame();
  EXPECT_EQ(Bytes(frame.begin(), frame.end()), withStateChecksum(kStateFrame));
}

TEST_F(FrameTest, SimulatorReadsTheStateFrameLayout) {
  auto view = sim::ReadStateFrame(withStateChecksum(kStateFrame));
  ASSERT_TRUE(view);
  EXPECT_TRUE(view->checksumOk);
  EXPECT_EQ(view->litLeds, (std::vector<int>{0, 8, 49, 55}));
  EXPECT_TRUE(view->encoderLamp);
  EXPECT_EQ(view->faderTarget[0], 0x2F3);
  EXPECT_TRUE(view->faderMove[0]);
  EXPECT_EQ(view->faderTarget[8], 1023);
  EXPECT_FALSE(view->faderMove[4]);
  EXPECT_EQ(view->stripMeters, (std::array<int, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(view->masterLeft, 0x1234);
  EXPECT_EQ(view->masterRight, 0xFFFF);

  Bytes corrupt = withStateChecksum(kStateFrame);
  // Byte 20 is the high byte of fader 4 and lies inside the sum. The reader still returns a view
  // for such a frame and reports the mismatch only through checksumOk, so callers have to look at
  // that flag.
  corrupt[20] ^= 1;
  EXPECT_FALSE(sim::ReadStateFrame(corrupt)->checksumOk);
}

// Buttons 1 ("/menu") and 48 ("/sel/1") pressed, encoder counter 5 with the
// fine bit, fader 2 touched at 0x1A5, the others not reporting.
const Bytes kInputFrame = {0x5A, 0x5A, 26, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x85, 0,    0x80, 0,    0x80,
                           0xA5, 0x01, 0,  0x80, 0,    0x80, 0,    0x80, 0,    0x80, 0,    0x80, 0,    0x80, 0xD1};

TEST_F(FrameTest, SimulatorWritesTheInputFrameLayout) {
  sim::SurfaceControls controls;
  controls.pressed[1] = controls.pressed[48] = true;
  controls.encoderCount = 5;
  // The fine bit is bit 7 of the counter byte, so a count of 5 is sent as 0x85.
  controls.encoderFine = true;
  // Fader 2 fills bytes 15 and 16 as A5 01, while a fader that is not reporting sends 00 80. Bytes
  // 3 to 28 then add up to 0x52E, and the inverted low byte gives the checksum 0xD1.
  controls.touchedFader[2] = 0x1A5;
  EXPECT_EQ(sim::WriteInputFrame(controls), kInputFrame);
}

TEST_F(FrameTest, ServiceReadsTheInputFrameLayout) {
  ASSERT_TRUE(cb::InputFrameValid(kInputFrame));
  cb::InputFrame previous{}, current;
  std::copy(kInputFrame.begin(), kInputFrame.end(), current.begin());
  // The counter goes from 3 to 5, which makes 2 steps. The fine bit in the current byte must be
  // split off before the subtraction.
  previous[cb::kEncoderByteAt] = 3;
  const cb::InputChanges changes = cb::CompareInputFrames(previous, current);
  EXPECT_EQ(changes.buttons, (std::vector<std::pair<int, int>>{{1, 1}, {48, 1}}));
  EXPECT_EQ(changes.faders, (std::vector<std::pair<int, int>>{{2, 0x1A5}}));
  ASSERT_TRUE(changes.encoder);
  EXPECT_EQ(*changes.encoder, std::make_pair(true, 2));

  // Damage to either start byte or to the checksum in byte 29 must be enough to reject the frame.
  for (size_t at : {0u, 1u, 29u}) {
    Bytes bad = kInputFrame;
    bad[at] ^= 0x10;
    EXPECT_FALSE(cb::InputFrameValid(bad)) << at;
  }
  EXPECT_FALSE(cb::InputFrameValid(Bytes(kInputFrame.begin(), kInputFrame.end() - 1)));
}

TEST(EncoderDelta, WrapsTheSevenBitCounter) {
  // Differences of 64 or more wrap by 128: 127 to 1 is -126 + 128 = 2. Exactly half a turn comes
  // out with its sign reversed in both directions. 200 does not fit in seven bits and counts as
  // 72, hence 72 - 128 = -56.
  const struct {
    int from, to, steps;
  } cases[] = {{127, 1, 2},  {1, 127, -2},  {0, 64, -64}, {64, 0, 64},
               {10, 73, 63}, {73, 10, -63}, {5, 5, 0},    {0, 200, -56}};
  for (const auto& c : cases) EXPECT_EQ(cb::EncoderDelta(c.from, c.to), c.steps) << c.from << " -> " << c.to;
}

TEST(BridgeFrames, PhantomPowerAndVersionRequests) {
  const auto on = cb::PhantomPowerCommand(2, 1);
  // The checksum leaves out the first three bytes here too: 02 + 02 + 01 = 05, inverted 0xFA.
  EXPECT_EQ(Bytes(on.begin(), on.end()), (Bytes{0x5A, 0x5A, 0x03, 0x02, 0x02, 0x01, 0xFA}));
  const auto odd = cb::PhantomPowerCommand(15, 7);  // only 1 switches on
  EXPECT_EQ(Bytes(odd.begin(), odd.end()), (Bytes{0x5A, 0x5A, 0x03, 0x02, 0x0F, 0x00, 0xEE}));
  auto read = sim::ReadPhantomCommand(Bytes(on.begin(), on.end()));
  ASSERT_TRUE(read);
  EXPECT_EQ(std::make_tuple(read->channel, read->value, read->checksumOk), std::make_tuple(2, 1, true));
  const auto ask = cb::VersionRequest(0x82);
  EXPECT_EQ(Bytes(ask.begin(), ask.end()), (Bytes{0x5A, 0x5A, 0x01, 0x82, 0x7D}));
}

TEST(Rs485Packets, CrcAndLayout) {
  const std::string check = "123456789";
  EXPECT_EQ(cb::Crc16Modbus(std::span(reinterpret_cast<const uint8_t*>(check.data()), check.size())), 0x4B37);

  const Bytes packet = sim::WriteRs485Request(6, 0x0102, 0x0304);
  const Bytes expected = {0xAB, 0xAB, 0x0C, 0x01, 0x00, 0x00, 0x00, 0x06, 0x01, 0x02, 0x03, 0x04};
  ASSERT_EQ(packet.size(), 14u);
  EXPECT_EQ(Bytes(packet.begin(), packet.begin() + 12), expected);
  // The CRC covers the ten bytes after the two start bytes and is sent high byte first, like the
  // register and data fields.
  const uint16_t crc = cb::Crc16Modbus(std::span(packet).subspan(2, 10));
  EXPECT_EQ(packet[12], crc >> 8);
  EXPECT_EQ(packet[13], crc & 0xFF);
  auto event = cb::ParseRs485Packet(packet);
  ASSERT_TRUE(event);
  EXPECT_EQ(std::make_tuple(event->OpCode, event->Register, event->Data), std::make_tuple(6, 0x0102, 0x0304));
  EXPECT_FALSE(cb::ParseRs485Packet(sim::WriteRs485Request(6, 1, 2, true)));
  EXPECT_FALSE(cb::ParseRs485Packet(Bytes(packet.begin(), packet.end() - 1)));
}

TEST(BitMap, NamesAndIndexesAgreeWithTheLedLayout) {
  EXPECT_EQ(cb::BitMapIndex("/click"), 0);
  EXPECT_EQ(cb::BitMapIndex("/mute/9"), 6);
  EXPECT_EQ(cb::BitMapIndex("/in1"), 15);
  EXPECT_EQ(cb::BitMapIndex("/sel/1"), 48);
  EXPECT_EQ(cb::BitMapIndex("/routing"), 55);
  EXPECT_EQ(cb::BitMapIndex(""), -1);
  EXPECT_EQ(cb::BitMapIndex("/record/1"), -1);
  // Service and simulator each keep their own list of button names, so a change to one must be
  // made in the other at the same index.
  for (int i = 0; i < cb::BtnCount; ++i) EXPECT_EQ(std::string(cb::BitMap[i]), sim::SurfaceButtonNames()[i]) << i;
  EXPECT_EQ(cb::BitByte(0), 9u);
  EXPECT_EQ(cb::BitByte(55), 3u);
  EXPECT_EQ(cb::BitMask(49), 0x02);
}

}  // namespace
