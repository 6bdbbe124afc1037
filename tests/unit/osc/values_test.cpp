/*
 * Checks the conversion between OSC arguments and the texts the store keeps, and the level steps
 * and timed fades built on it. Fader levels go through the fader law, a table that gives the level
 * in dB for each position. Steps land on its entries, while a fade sends levels over time and ends
 * on its exact target.
 */
#include <gtest/gtest.h>

#include "data/fader_law.h"
#include "data/store.h"
#include "osc/fades.h"
#include "osc/values.h"

namespace osc_values_test {

// The store and the fader law are filled before each test, because the conversions and the
// expected values read them.
class OscValues : public ::testing::Test {
 protected:
  void SetUp() override {
    data::InitDataMap();
    data::InitFaderLaw();
  }
};

// A fader takes a float as a position: 755/1023 is position 755 and reads 0.0042 dB. A string is
// taken as the level itself and passed on unchanged, so "-12.5" gains no decimals. The integer
// that a fader refuses is fine for a mute, which has only 0 and 1.
TEST_F(OscValues, ArgumentsBecomeTheTextsTheKeyTakes) {
  struct Case {
    const char* key;
    osc::Arg arg;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      // 0..1 on the surface's positions 0..1023: 755 is the entry nearest 0 dB.
      {"/_ch1/_output/fader", osc::Float(755.0f / 1023), "0.0042"},
      {"/_ch1/_output/fader", osc::Float(0), "-76.0000"},
      {"/_ch1/_output/fader", osc::Float(7), "10.0000"},  // clamped to the top
      {"/_ch3/_send/sendBus2Gain", osc::Float(300.0f / 1023), "-26.4414"},
      {"/_ch1/_output/fader", osc::String("-12.5"), "-12.5"},
      {"/_ch1/_output/fader", osc::Int32(1), std::nullopt},  // 0..1 or 0..1023? refused
      {"/_ch1/_output/fader", osc::Float(std::nanf("")), std::nullopt},
      {"/_ch1/_output/mute", osc::Bool(true), "1"},
      {"/_ch1/_output/mute", osc::Int32(0), "0"},
      {"/_ch1/_input/delayTime", osc::Float(3.5f), "3.5"},
      {"/_ch1/_input/delayTime", osc::Bool(true), std::nullopt},
      {"/_ch1/_input/delayTime", osc::BlobOf(std::vector<uint8_t>{1}), std::nullopt},
  };
  for (const auto& c : cases) {
    std::string why;
    EXPECT_EQ(osc::TextOfArg(c.key, c.arg, why), c.text) << c.key << " " << c.arg.Type;
    // A refusal must come with a reason in words.
    if (!c.text) {
      EXPECT_FALSE(why.empty());
    }
  }
}

// A fader goes out as two arguments, its position and its level as text; a switch goes out as an
// integer and other values as text.
TEST_F(OscValues, ValuesGoOutAsPositionAndLevelSwitchOrText) {
  EXPECT_EQ(osc::ArgsOfValue("/_ch1/_output/fader", "0.0042"),
            (std::vector<osc::Arg>{osc::Float(755.0f / 1023), osc::String("0.0042")}));
  EXPECT_EQ(osc::ArgsOfValue("/_ch1/_output/mute", "1"), (std::vector<osc::Arg>{osc::Int32(1)}));
  EXPECT_EQ(osc::ArgsOfValue("/_ch1/_input/delayTime", "3"), (std::vector<osc::Arg>{osc::String("3")}));
}

// Steps land on the fader law: up to the first position at or above, down to
// the last at or below, so a small step at the bottom still moves.
TEST_F(OscValues, StepsFollowTheFaderLaw) {
  EXPECT_EQ(osc::SteppedLevel(0.0042, -1), osc::LevelText(data::FaderToDb[data::FaderPositionForDb(0.0042 - 1) - 1]));
  // From -76 a step of 0.1 asks for -75.9, and the first entry at or above that is number 11, so
  // the level moves further than asked. The step back asks for -75.6971 and lands on the bottom.
  EXPECT_EQ(osc::SteppedLevel(-76, 0.1), osc::LevelText(data::FaderToDb[11]));  // -75.5971
  EXPECT_EQ(osc::SteppedLevel(data::FaderToDb[11], -0.1), "-76.0000");
  // 9.5 + 3 and -70 - 30 lie outside the law, so they stop at its ends, 10 and -76.
  EXPECT_EQ(osc::SteppedLevel(9.5, 3), "10.0000");
  EXPECT_EQ(osc::SteppedLevel(-70, -30), "-76.0000");
  for (double from : {-60.0, -20.0, -3.0, 0.0042}) {
    const double up = std::stod(osc::SteppedLevel(from, 1)), down = std::stod(osc::SteppedLevel(from, -1));
    // The texts have four decimals, so the comparison allows for the rounding.
    EXPECT_GE(up, from + 1 - 1e-4) << from;
    EXPECT_LE(down, from - 1 + 1e-4) << from;
  }
}

TEST_F(OscValues, FadesMoveToTheirTargetAndEndThere) {
  osc::Fades fades;
  const auto start = std::chrono::steady_clock::now();
  // At half its time the fade is only required to lie between its ends, as the exact level depends
  // on the law.
  ASSERT_TRUE(fades.Start(
      {.Key = "/_ch1/_output/fader", .FromDb = -76, .ToDb = 0, .Start = start, .Length = std::chrono::seconds(2)}));
  auto half = fades.Steps(start + std::chrono::seconds(1));
  ASSERT_EQ(half.size(), 1u);
  const double mid = std::stod(half[0].Text);
  EXPECT_GT(mid, -76);
  EXPECT_LT(mid, 0);
  EXPECT_TRUE(fades.Steps(start + std::chrono::seconds(1)).empty());  // no move, nothing sent
  // A time past the end gives the target once, as exactly "0.0000" and not as the nearest entry's
  // 0.0042, and the fade is then gone.
  auto end = fades.Steps(start + std::chrono::seconds(3));
  ASSERT_EQ(end.size(), 1u);
  EXPECT_EQ(end[0].Text, "0.0000");
  EXPECT_TRUE(fades.Empty());

  // One way only, never past the target on the way (0 dB's position reads 0.0042).
  for (const auto& [from, to] : {std::pair{-60.0, 0.0}, std::pair{0.0, -60.0}, std::pair{-76.0, 10.0}}) {
    // Starting from the first level lets the check hold for the first step too; equal neighbours
    // are allowed, a step back is not.
    double last = from;
    for (int i = 0; i <= 1000; ++i) {
      const double level = std::stod(osc::FadeLevel(from, to, i / 1000.0));
      EXPECT_TRUE(from < to ? level >= last && level <= to : level <= last && level >= to)
          << from << " " << to << " " << i;
      last = level;
    }
  }
}

// Fades are held by key. With sixteen running, a new key is refused, but a new fade for ch1 takes
// the place of the old one, so it is accepted and the number stays 16.
TEST_F(OscValues, SixteenFadesAtMostOnePerKeyAndCancelled) {
  osc::Fades fades;
  const auto now = std::chrono::steady_clock::now();
  for (int n = 1; n <= 16; ++n)
    ASSERT_TRUE(fades.Start({.Key = "/_ch" + std::to_string(n) + "/_output/fader", .Start = now}));
  EXPECT_FALSE(fades.Start({.Key = "/_bus1/_output/fader", .Start = now}));
  EXPECT_TRUE(fades.Start({.Key = "/_ch1/_output/fader", .ToDb = -10, .Start = now}));  // replaces ch1's
  EXPECT_EQ(fades.Size(), 16u);
  fades.CancelKey("/_ch2/_output/fader");
  EXPECT_EQ(fades.Size(), 15u);
  fades.CancelAll();
  EXPECT_TRUE(fades.Empty());
}

}  // namespace osc_values_test
