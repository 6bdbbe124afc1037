/*
 * Checks the table from fader position to level, and the search back from level to position, at
 * chosen points. InitFaderLaw fills the table and has to run before either is used.
 */
#include <gtest/gtest.h>

#include "data/fader_law.h"

namespace {

TEST(FaderLaw, TellingEntries) {
  data::InitFaderLaw();
  const std::pair<int, double> cases[] = {{0, -76},        {10, -76},       {11, -75.5971}, {100, -49.3506},
                                          {300, -26.4414}, {500, -11.4444}, {700, -1.9009}, {755, 0.0042},
                                          {800, 1.6299},   {900, 5.9128},   {997, 10},      {1049, 10}};
  for (const auto& [pos, db] : cases) EXPECT_NEAR(data::FaderToDb[pos], db, 5e-5) << pos;
  EXPECT_LT(data::FaderToDb[996], 10.0);
  // Equal neighbours are allowed, since the curve is flat at its ends: positions 0 and 10 both
  // give -76.
  for (int j = 1; j < data::kFaderLawSize; ++j) ASSERT_GE(data::FaderToDb[j], data::FaderToDb[j - 1]) << j;
}

TEST(FaderLaw, PositionForLevel) {
  data::InitFaderLaw();
  // Level 0 gives 755 because entry 755, at 0.0042, is the first one not below it.
  const std::pair<double, int> cases[] = {{-76, 0}, {-100, 0}, {0, 755}, {10, 997}, {10.5, 1024}};
  for (const auto& [db, pos] : cases) EXPECT_EQ(data::FaderPositionForDb(db), pos) << db;
  // A level between two entries goes to the higher position.
  EXPECT_EQ(data::FaderPositionForDb(data::FaderToDb[300]), 300);
  EXPECT_EQ(data::FaderPositionForDb(data::FaderToDb[300] + 1e-9), 301);
}

}  // namespace
