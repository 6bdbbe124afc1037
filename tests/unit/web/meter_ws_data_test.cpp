/*
 * Tests the frame that carries meter levels: 8 marker bytes of 0x55, then 100 levels of one byte.
 * Update() replaces the levels, Floor() sets them back to -72, and Snapshot() hands out a finished
 * frame that later updates leave alone. The last test checks this with one writer and three
 * readers at once.
 */
#include "web/meter_ws_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

using web::MeterWsFrame;

bool atFloor(const web::MeterWsFrameBytes& bytes) {
  // The cast back to signed is needed: -72 is stored as 184.
  return std::all_of(bytes.begin() + 8, bytes.end(), [](uint8_t b) { return static_cast<int8_t>(b) == -72; });
}

TEST(MeterWsFrame, StartsWithTheMarkerAndEveryMeterAtTheFloor) {
  MeterWsFrame frame;
  auto bytes = *frame.Snapshot();
  EXPECT_TRUE(std::all_of(bytes.begin(), bytes.begin() + 8, [](uint8_t b) { return b == 0x55; }));
  EXPECT_TRUE(atFloor(bytes));
}

TEST(MeterWsFrame, FloorDropsTheLastBlockAndKeepsTheMarker) {
  MeterWsFrame frame;
  frame.Update(std::vector<uint8_t>(100, 0));
  frame.Floor();
  auto bytes = *frame.Snapshot();
  EXPECT_TRUE(std::all_of(bytes.begin(), bytes.begin() + 8, [](uint8_t b) { return b == 0x55; }));
  EXPECT_TRUE(atFloor(bytes));
}

TEST(MeterWsFrame, UpdateCopiesTheBlockBehindTheMarker) {
  MeterWsFrame frame;
  std::vector<uint8_t> block(100);
  // The values run from 200 to 255 and go on from 0 to 43, all different, so a shifted copy would
  // show.
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(200 + i);
  frame.Update(block);
  auto bytes = *frame.Snapshot();
  EXPECT_EQ(bytes[7], 0x55);
  EXPECT_TRUE(std::equal(block.begin(), block.end(), bytes.begin() + 8));
}

TEST(MeterWsFrame, ATakenSnapshotNeverChanges) {
  MeterWsFrame frame;
  auto before = frame.Snapshot();
  frame.Update(std::vector<uint8_t>(100, 9));
  EXPECT_EQ(static_cast<int8_t>((*before)[8]), -72);
  EXPECT_EQ((*frame.Snapshot())[8], 9);
}

// Every snapshot a sender takes holds one whole block, never parts of two,
// while the meter task keeps updating.
TEST(MeterWsFrame, ConcurrentReadersNeverSeeATornFrame) {
  MeterWsFrame frame;
  constexpr int kUpdates = 2000;
  std::thread writer([&] {
    // Each block holds a single value that differs from the one before, so a mix of two blocks
    // shows as unequal bytes.
    for (int i = 1; i <= kUpdates; ++i) frame.Update(std::vector<uint8_t>(100, static_cast<uint8_t>(i)));
  });
  std::vector<std::thread> readers;
  std::atomic<int> torn{0};
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      for (int i = 0; i < kUpdates; ++i) {
        auto snap = frame.Snapshot();
        // The starting frame is uniform too, so readers may begin before the first update.
        const uint8_t first = (*snap)[8];
        if (!std::all_of(snap->begin() + 8, snap->end(), [&](uint8_t b) { return b == first; })) ++torn;
      }
    });
  }
  writer.join();
  for (auto& t : readers) t.join();
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
