#include "dsp/pipe_backlog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

namespace {

using KeyValue = std::pair<std::string, std::string>;
std::string keyOf(const KeyValue& kv) { return kv.first; }

std::vector<KeyValue> drain(dsp::PipeBacklog<KeyValue>& q) {
  std::vector<KeyValue> out;
  while (auto v = q.TryPop()) out.push_back(*v);
  return out;
}

struct Case {
  const char* name;
  std::vector<KeyValue> pushed;
  std::vector<KeyValue> written;  // backlog order, then the kept values of dropped keys
};

// Capacity 2: the third push and later ones overflow until something is taken.
TEST(PipeBacklog, OverflowKeepsTheLatestValuePerKeyAndNothingStale) {
  const std::vector<Case> cases = {
      {"fits", {{"a", "1"}, {"b", "1"}}, {{"a", "1"}, {"b", "1"}}},
      {"latest dropped value per key, once",
       {{"a", "1"}, {"b", "1"}, {"c", "1"}, {"c", "2"}, {"a", "2"}, {"c", "3"}},
       {{"a", "1"}, {"b", "1"}, {"a", "2"}, {"c", "3"}}},
  };
  for (const auto& c : cases) {
    dsp::PipeBacklog<KeyValue> q("test", 2, keyOf);
    for (const auto& kv : c.pushed) q.Push(kv);
    auto written = drain(q);
    std::sort(written.begin() + std::min<size_t>(2, written.size()), written.end());
    EXPECT_EQ(written, c.written) << c.name;
    EXPECT_EQ(q.Size(), 0u) << c.name;
  }
}

TEST(PipeBacklog, AValueAcceptedAfterADropSupersedesTheKeptOne) {
  dsp::PipeBacklog<KeyValue> q("test", 1, keyOf);
  q.Push({"a", "old"});
  q.Push({"a", "dropped"});  // full: kept for the re-send
  EXPECT_EQ(q.TryPop(), KeyValue("a", "old"));
  q.Push({"a", "new"});  // room again: the kept value must not follow it
  EXPECT_EQ(drain(q), (std::vector<KeyValue>{{"a", "new"}}));
}

TEST(PipeBacklog, WithoutKeysOverflowDropsAndNeverWaits) {
  dsp::PipeBacklog<KeyValue> q("test", 3);
  for (int i = 0; i < 100; ++i) q.Push({"k", std::to_string(i)});
  EXPECT_EQ(drain(q), (std::vector<KeyValue>{{"k", "0"}, {"k", "1"}, {"k", "2"}}));
  q.Push({"k", "again"});
  EXPECT_EQ(drain(q), (std::vector<KeyValue>{{"k", "again"}}));
}

}  // namespace

namespace {

// The pipe behind the direct writes: it takes values while it has room.
std::vector<KeyValue> pipeGot;
bool pipeHasRoom = true;
size_t tryWrite(std::span<const KeyValue> values) {
  if (!pipeHasRoom) return 0;
  pipeGot.insert(pipeGot.end(), values.begin(), values.end());
  return values.size();
}

TEST(PipeBacklog, WritesDirectlyOnlyWhileNothingIsAheadOfTheValue) {
  pipeGot.clear();
  pipeHasRoom = true;
  dsp::PipeBacklog<KeyValue> q("test", 10, keyOf);
  q.WriteDirectlyWhenIdle(tryWrite);
  q.Push({"a", "1"});
  EXPECT_EQ(pipeGot, (std::vector<KeyValue>{{"a", "1"}}));
  EXPECT_EQ(q.Size(), 0u);

  pipeHasRoom = false;
  q.Push({"b", "1"});  // the pipe is full: queued for the writer task
  pipeHasRoom = true;
  q.Push({"c", "1"});  // room again, but b must go first
  EXPECT_EQ(pipeGot.size(), 1u);
  auto next = q.TryPop();
  EXPECT_EQ(next, KeyValue("b", "1"));
  EXPECT_EQ(q.TryPop(), KeyValue("c", "1"));
  q.Push({"d", "1"});  // c is still being written by the task
  EXPECT_EQ(pipeGot.size(), 1u);
  EXPECT_EQ(q.TryPop(), KeyValue("d", "1"));
  q.Written();
  q.Push({"e", "1"});
  EXPECT_EQ(pipeGot, (std::vector<KeyValue>{{"a", "1"}, {"e", "1"}}));
}

// The pipe takes at most this many values per call to the batch writer.
size_t batchRoom = 0;
std::vector<std::vector<KeyValue>> batchesGot;
size_t tryWriteAll(std::span<const KeyValue> values) {
  const size_t n = std::min(batchRoom, values.size());
  if (n > 0) batchesGot.emplace_back(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n));
  return n;
}

TEST(PipeBacklog, TheValuesOfOneChangeGoTogetherAndWhatThePipeDidNotTakeKeepsItsPlace) {
  batchesGot.clear();
  dsp::PipeBacklog<KeyValue> q("test", 10, keyOf);
  q.WriteDirectlyWhenIdle(tryWriteAll);

  batchRoom = 10;
  q.PushAll({{"a", "1"}, {"b", "1"}, {"c", "1"}});
  EXPECT_EQ(batchesGot, (std::vector<std::vector<KeyValue>>{{{"a", "1"}, {"b", "1"}, {"c", "1"}}}));
  EXPECT_EQ(q.Size(), 0u);

  batchRoom = 1;  // the pipe fills after the first
  q.PushAll({{"d", "1"}, {"e", "1"}, {"f", "1"}});
  batchRoom = 10;
  q.PushAll({{"g", "1"}});  // e and f are ahead of it: queued, not written
  q.Push({"h", "1"});
  EXPECT_EQ(batchesGot.size(), 2u);
  EXPECT_EQ(drain(q), (std::vector<KeyValue>{{"e", "1"}, {"f", "1"}, {"g", "1"}, {"h", "1"}}));
}

TEST(PipeBacklog, ABatchBeyondTheCapacityIsDroppedAndTheLatestPerKeyKept) {
  batchesGot.clear();
  batchRoom = 0;  // the reader has stopped
  dsp::PipeBacklog<KeyValue> q("test", 2, keyOf);
  q.WriteDirectlyWhenIdle(tryWriteAll);
  q.PushAll({{"a", "1"}, {"b", "1"}, {"c", "1"}, {"a", "2"}});
  EXPECT_TRUE(batchesGot.empty());
  auto written = drain(q);
  ASSERT_EQ(written.size(), 4u);
  std::sort(written.begin() + 2, written.end());
  EXPECT_EQ(written, (std::vector<KeyValue>{{"a", "1"}, {"b", "1"}, {"a", "2"}, {"c", "1"}}));
}

}  // namespace
