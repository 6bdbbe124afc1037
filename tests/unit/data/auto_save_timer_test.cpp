#include "data/auto_save_timer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using data::AutoSaveTimer;
using ms = std::chrono::milliseconds;

// Changes seen at the given times (ms after start), then: due at `at`?
TEST(AutoSaveTimer, DueAfterTheQuietTimeOrTheLongestDelay) {
  struct Case {
    const char* what;
    std::vector<int> changes;
    int at;
    bool due;
  } cases[] = {
      {"nothing changed", {}, 60000, false},
      {"one change, quiet not over", {0}, 1999, false},
      {"one change, quiet over", {0}, 2000, true},
      {"a burst that rests", {0, 100, 200, 300}, 2299, false},
      {"a burst that rests, quiet over", {0, 100, 200, 300}, 2300, true},
      {"a fader that never rests", [] {
         std::vector<int> t;
         for (int i = 0; i <= 9900; i += 100) t.push_back(i);
         return t;
       }(), 9999, false},
      {"a fader that never rests, longest delay over", [] {
         std::vector<int> t;
         for (int i = 0; i <= 10000; i += 100) t.push_back(i);
         return t;
       }(), 10000, true},
  };
  for (const auto& c : cases) {
    AutoSaveTimer timer;
    const AutoSaveTimer::Clock::time_point start{};
    for (int t : c.changes) timer.Changed(start + ms(t));
    EXPECT_EQ(timer.Due(start + ms(c.at)), c.due) << c.what;
  }
}

// After a save, the next one waits for new changes, and for a full delay
// again while they keep coming: at most one write per longest delay.
TEST(AutoSaveTimer, ASaveStartsTheWaitAfresh) {
  AutoSaveTimer timer;
  const AutoSaveTimer::Clock::time_point start{};
  std::vector<int> saves;
  for (int t = 0; t <= 30000; t += 100) {
    const auto now = start + ms(t);
    timer.Changed(now);
    if (timer.Due(now)) {
      timer.Saving();
      saves.push_back(t);
    }
  }
  EXPECT_EQ(saves, (std::vector<int>{10000, 20100}));
  // The first change not yet written came at 20200.
  EXPECT_FALSE(timer.Due(start + ms(30199)));
  EXPECT_TRUE(timer.Due(start + ms(30200)));
  timer.Saving();
  EXPECT_FALSE(timer.Due(start + ms(60000)));
}

}  // namespace
