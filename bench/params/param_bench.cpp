// Parameter store benchmark: heap taken by the maps that InitDataMap builds,
// and the cost of the lookups that every parameter change makes (store the
// value, UI key to data key, data key to its UI keys, DSP number).
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "data/store.h"

namespace {

// uordblks leaves out the blocks that malloc maps separately; hblkhd adds them, so large
// allocations count too.
size_t heapInUse() { return mallinfo2().uordblks + mallinfo2().hblkhd; }

// Runs body once and divides its time by calls, so body must itself do that many operations:
// 2,000,000 ns over 1000 calls gives 2000.
template <class Body>
double nsPerCall(size_t calls, Body body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
         static_cast<double>(calls);
}

}  // namespace

int main() {
  const size_t before = heapInUse();
  data::InitDataMap();
  // Read before the printf and the key lists below allocate memory of their own.
  const size_t after = heapInUse();
  std::printf("store: %zu keys, %zu UI keys; heap taken by the maps: %zu KiB\n", data::DataKVMap.size(),
              data::UiToDataMap.size(), (after - before) / 1024);

  // Copies, so the timed loops walk plain vectors and not the maps they probe.
  std::vector<std::string> dataKeys, uiKeys;
  for (const auto& [key, value] : data::DataKVMap) dataKeys.emplace_back(key);
  for (const auto& [key, value] : data::UiToDataMap) uiKeys.emplace_back(key);
  const int rounds = 200;
  // Collects the lookup results and is printed at the end, so the lookups cannot be optimised
  // away.
  size_t hits = 0;
  const double find = nsPerCall(rounds * dataKeys.size(), [&] {
    for (int r = 0; r < rounds; ++r)
      for (const auto& k : dataKeys) hits += data::DataKVMap.find(k) != data::DataKVMap.end();
  });
  // Overwrites existing keys, so no entry is added; the time includes building the string.
  const double store = nsPerCall(rounds * dataKeys.size(), [&] {
    for (int r = 0; r < rounds; ++r)
      for (const auto& k : dataKeys) data::DataKVMap[k] = std::string("1");
  });
  // One call here is the whole chain for a UI key, up to three lookups and two hits.
  const double change = nsPerCall(rounds * uiKeys.size(), [&] {
    for (int r = 0; r < rounds; ++r)
      for (const auto& k : uiKeys) {
        auto dk = data::UiToDataMap.find(k);
        if (dk == data::UiToDataMap.end()) continue;
        auto list = data::DataToUiMap.find(dk->second);
        hits += list != data::DataToUiMap.end();
        hits += data::DataDspPara.find(dk->second) != data::DataDspPara.end();
      }
  });
  const std::string unknown = "/_foo/_bar/notAParameter";
  const double miss = nsPerCall(rounds * 1000, [&] {
    for (int r = 0; r < rounds * 1000; ++r) hits += data::DataKVMap.find(unknown) != data::DataKVMap.end();
  });
  std::printf(
      "ns per call: find %.1f, store %.1f, UI key -> data key -> UI keys + DSP number %.1f, unknown key %.1f"
      " (%zu hits)\n",
      find, store, change, miss, hits);
}
