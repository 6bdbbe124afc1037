// The exchange pass as the protocol clock: flash length, fader countdown,
// blink phases, and what an input frame may report.
#include "cb/exchange_cycle.h"

#include <gtest/gtest.h>

#include "cb/cb_data.h"
#include "cb/cb_module.h"

namespace {

struct Calls {
  std::vector<std::pair<int, int>> buttons, faders;
  std::vector<std::pair<bool, int>> encoder;
};

class ExchangeCycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The cb state is global and outlives a test, so each one starts from cleared data and with no
    // input frame to compare with.
    cb::ResetData();
    cb::ResetInputBaseline();
    cb::CBModule m;
    m.CbBtnEventCallback = [this](int b, int s) { calls.buttons.emplace_back(b, s); };
    m.CbFaderEventCallback = [this](int f, int v) { calls.faders.emplace_back(f, v); };
    m.CbEncEventCallback = [this](bool fine, int d) { calls.encoder.emplace_back(fine, d); };
    cb::Setup(m);
  }
  void TearDown() override {
    // The callbacks hold this fixture's pointer, so they must be gone before it is destroyed.
    cb::Setup({});
    cb::ResetData();
  }

  // One pass without the port: render, count down, timers.
  cb::StateFrame pass() {
    // Rendered before the counters move, so what they change in a pass shows in the next pass's
    // frame.
    cb::StateFrame frame = cb::RenderStateFrame();
    cb::CountDownFaders();
    cb::AdvanceLedDelays();
    cb::AdvanceBlinkPhases();
    cb::LowerLayerSwitchMask();
    return frame;
  }
  static bool lit(const cb::StateFrame& f, int led) { return f[cb::BitByte(led)] & cb::BitMask(led); }
  // Two bytes per fader from byte 11: the low eight bits, then the high bits with the move flag on
  // top.
  static bool moving(const cb::StateFrame& f, int fader) { return f[12 + 2 * fader] & 0x80; }

  static cb::InputFrame input(std::initializer_list<int> pressed, int encoder = 0,
                              std::initializer_list<std::pair<int, int>> faders = {}) {
    cb::InputFrame f{};
    f[0] = f[1] = 0x5A;
    for (int n : pressed) f[cb::BitByte(n)] |= cb::BitMask(n);
    f[10] = static_cast<uint8_t>(encoder);
    // With the top bit set a fader reports nothing. A listed fader overwrites it: 300 becomes 44
    // in the low byte and 1 in the high one.
    for (int i = 0; i < 9; ++i) f[12 + 2 * i] = 0x80;
    for (auto [i, pos] : faders) {
      f[11 + 2 * i] = pos & 0xFF;
      f[12 + 2 * i] = pos >> 8;
    }
    // The sum covers bytes 3 to 28, leaving out the head and byte 2, and must come last, once they
    // are filled.
    f[29] = cb::FrameChecksum(std::span(f).subspan(3, 26));
    return f;
  }

  Calls calls;
};

TEST_F(ExchangeCycleTest, FlashLightsForTenPassesAndRestarts) {
  cb::SetData("/led", 7, cb::kLedFlash);
  std::vector<bool> shown;
  for (int i = 0; i < 14; ++i) {
    if (i == 4) cb::SetData("/led", 7, cb::kLedFlash);  // a new flash restarts the ten passes
    shown.push_back(lit(pass(), 7));
  }
  // Dark in the pass that took the flash, lit from the next on.
  EXPECT_EQ(shown,
            (std::vector<bool>{false, true, true, true, true, true, true, true, true, true, true, true, true, true}));
  // Counted from the restart, the ten passes are 4 to 13. Lit are 1 to 13, and passes 14 and 15
  // are dark.
  for (int i = 0; i < 2; ++i) shown.push_back(lit(pass(), 7));
  EXPECT_FALSE(shown.back());
  EXPECT_EQ(std::count(shown.begin(), shown.end(), true), 13);
}

TEST_F(ExchangeCycleTest, MoveFlagInExactlyFourFramesAfterTheLastSetting) {
  cb::SetData("/fader", 3, 700);
  pass();
  cb::SetData("/fader", 3, 650);  // restarts the countdown
  std::vector<bool> flags;
  for (int i = 0; i < 7; ++i) {
    const cb::StateFrame f = pass();
    flags.push_back(moving(f, 3));
    // The position stays in the frame after the flag drops: 650 is 138 + 2 * 256, with the flag
    // bit masked off.
    EXPECT_EQ(f[11 + 6] + 256 * (f[12 + 6] & 0x7F), 650);
  }
  EXPECT_EQ(flags, (std::vector<bool>{true, true, true, true, false, false, false}));
}

TEST_F(ExchangeCycleTest, TargetSetWhileTheFrameIsOnTheWireStillGoesOutInFourFrames) {
  // Each case sets the target between rendering a frame and counting down,
  // in the pass where the fader's countdown stands at the given step.
  for (const int passesBefore : {0, 1, 2, 3, 4}) {
    SCOPED_TRACE(passesBefore);
    cb::ResetData();
    cb::SetData("/fader", 3, 700);
    // The flag for 700 goes out in four frames, so after 0 to 3 passes its countdown still runs
    // and after 4 it has ended.
    for (int i = 0; i < passesBefore; ++i) pass();
    cb::RenderStateFrame();
    cb::SetData("/fader", 3, 650);
    // The frame rendered above still carries 700, so this step must not use up one of the four
    // frames due to 650.
    cb::CountDownFaders();
    std::vector<bool> flags;
    for (int i = 0; i < 6; ++i) {
      const cb::StateFrame f = pass();
      flags.push_back(moving(f, 3));
      EXPECT_EQ(f[11 + 6] + 256 * (f[12 + 6] & 0x7F), 650);
    }
    EXPECT_EQ(flags, (std::vector<bool>{true, true, true, true, false, false}));
  }
}

TEST_F(ExchangeCycleTest, BlinkPhasesToggleEveryTwentyOneAndFivePasses) {
  cb::SetData("/led", 1, cb::kLedBlink);
  cb::SetData("/led", 2, cb::kLedBlinkFast);
  std::vector<int> slowToggles, fastToggles;
  bool slow = false, fast = false;
  for (int i = 0; i < 60; ++i) {
    const cb::StateFrame f = pass();
    // Notes the pass in which the light changes, starting from dark: lit at 22, dark again at 43,
    // the next change falling past the 60 passes.
    if (lit(f, 1) != slow) slowToggles.push_back(i), slow = !slow;
    if (lit(f, 2) != fast) fastToggles.push_back(i), fast = !fast;
  }
  EXPECT_EQ(slowToggles, (std::vector<int>{22, 43}));
  ASSERT_GE(fastToggles.size(), 3u);
  EXPECT_EQ(fastToggles[1] - fastToggles[0], 5);
}

TEST_F(ExchangeCycleTest, LayerSwitchGuardHoldsForTwoPasses) {
  EXPECT_TRUE(cb::TakeLayerSwitch());
  EXPECT_FALSE(cb::TakeLayerSwitch());
  pass();
  // A refused take does not renew the hold: one more pass frees it.
  EXPECT_FALSE(cb::TakeLayerSwitch());
  pass();
  EXPECT_TRUE(cb::TakeLayerSwitch());
}

TEST_F(ExchangeCycleTest, InputCountsOnlyWhenEnabledValidAndAfterTheBaseline) {
  const cb::InputFrame held = input({5}, 10, {{0, 300}});
  cb::HandleInputFrame(held);  // control not enabled yet: only the baseline
  EXPECT_TRUE(calls.buttons.empty() && calls.faders.empty() && calls.encoder.empty());
  cb::IsControlEnable = true;
  cb::HandleInputFrame(held);  // no jump, no press; a fader reports where it stands in every frame
  EXPECT_TRUE(calls.buttons.empty() && calls.encoder.empty());
  EXPECT_EQ(calls.faders, (std::vector<std::pair<int, int>>{{0, 300}}));
  calls.faders.clear();

  // Neither the bad frame nor the short one may become the frame to compare with; the changes
  // checked below are measured from held.
  cb::InputFrame bad = input({5, 6}, 20);
  bad[29] ^= 1;
  cb::HandleInputFrame(bad);
  cb::HandleInputFrame(std::span(held).first(20));  // a short read
  EXPECT_TRUE(calls.buttons.empty() && calls.faders.empty() && calls.encoder.empty());

  // Compared with the last good frame: 5 released, 6 and 9 pressed in index order.
  cb::HandleInputFrame(input({6, 9}, 8 | 0x80, {{2, 1023}}));
  EXPECT_EQ(calls.buttons, (std::vector<std::pair<int, int>>{{5, 0}, {6, 1}, {9, 1}}));
  EXPECT_EQ(calls.faders, (std::vector<std::pair<int, int>>{{2, 1023}}));
  // The top bit of byte 10 is the fine flag, the other seven bits the position: from 10 to 8 is
  // -2.
  EXPECT_EQ(calls.encoder, (std::vector<std::pair<bool, int>>{{true, -2}}));

  // Buttons 6 and 9 are released and the encoder moves from 8 to 100 while input is off. That goes
  // into the baseline unreported, so the counts stay at 1 and 3.
  cb::IsControlEnable = false;
  cb::HandleInputFrame(input({}, 100));
  cb::IsControlEnable = true;
  cb::HandleInputFrame(input({}, 100));  // a new baseline after input was off
  EXPECT_EQ(calls.encoder.size(), 1u);
  EXPECT_EQ(calls.buttons.size(), 3u);
}

TEST_F(ExchangeCycleTest, FirstFrameAfterEnablingComparesWithTheLastFrameWhileOff) {
  // Each case: the frames while control is off, then the first one after.
  const struct {
    const char* what;
    std::vector<cb::InputFrame> whileOff;
    cb::InputFrame first;
    std::vector<std::pair<int, int>> buttons;
    std::vector<std::pair<bool, int>> encoder;
  } cases[] = {
      {"pressed and released while off, pressed at once after", {input({5}), input({})}, input({5}), {{5, 1}}, {}},
      {"held through the enabling", {input({5})}, input({5}), {}, {}},
      {"released at the enabling", {input({5})}, input({}), {{5, 0}}, {}},
      {"encoder turned while off", {input({}, 3), input({}, 9)}, input({}, 10), {}, {{false, 1}}},
      {"no frame while off: the first one is the baseline", {}, input({5}, 40), {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The case before left control on; the frames below count as sent while off only once these
    // resets have turned it off.
    cb::ResetData();
    cb::ResetInputBaseline();
    calls = {};
    for (const auto& frame : c.whileOff) cb::HandleInputFrame(frame);
    EXPECT_TRUE(calls.buttons.empty() && calls.encoder.empty());
    cb::IsControlEnable = true;
    cb::HandleInputFrame(c.first);
    EXPECT_EQ(calls.buttons, c.buttons);
    EXPECT_EQ(calls.encoder, c.encoder);
  }
}

TEST_F(ExchangeCycleTest, SetDataRefusesAndClampsOutOfRange) {
  // LEDs run from 0 to 55, as bits in bytes 3 to 9, so 56 is the first one refused.
  cb::SetData("/led", 56, cb::kLedOn);
  cb::SetData("/led", -1, cb::kLedOn);
  cb::SetData("/led", 4, 17);  // unknown state: off
  cb::SetData("/fader", 9, 100);
  cb::SetData("/fader", 1, -40);
  cb::SetData("/meter", 8, 0xFF);
  cb::SetData("/meter", 0, 300);
  cb::SetData("/enc", 0, 5);
  const cb::StateFrame f = pass();
  for (size_t i = 3; i < 10; ++i) EXPECT_EQ(f[i], 0) << i;
  EXPECT_EQ(f[10], 0x80);
  EXPECT_EQ(f[13], 0);
  EXPECT_EQ(f[14], 0x80);
  EXPECT_EQ(f[29], 0xFF);
  // Meter 0 is byte 29, so a meter 8 would land in byte 37.
  EXPECT_EQ(f[37], 0);
}

}  // namespace
