// Meter rendering: DSP levels (signed dB) into the segment masks of the
// strip meters (8 segments) and the master meter (16 segments).
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "cb/cb_data.h"
#include "data/store.h"
#include "surface/surface_state.h"

namespace surface {

namespace {

constexpr int kLevels = 72;  // a level is dB + 72, 0..71
constexpr int kMasterLeft = 66, kMasterRight = 67;

// Highest level of each segment count, from 1 segment on.
constexpr std::array<int, 8> kStripSteps = {14, 29, 39, 47, 55, 63, 68, 71};
constexpr std::array<int, 16> kMasterSteps = {5, 11, 17, 23, 29, 35, 41, 47, 51, 55, 59, 62, 65, 67, 69, 71};

template <size_t N>
constexpr std::array<uint16_t, kLevels> segmentTable(const std::array<int, N>& steps) {
  std::array<uint16_t, kLevels> table{};
  for (int level = 1; level < kLevels; ++level) {
    int n = 0;
    while (n < static_cast<int>(N) && steps[n] < level) ++n;
    table[level] = static_cast<uint16_t>((1u << (n + 1)) - 1);
  }
  return table;
}

int clampLevel(double level) {
  if (!(level >= 0)) return 0;
  return level > kLevels - 1 ? kLevels - 1 : static_cast<int>(level);
}

int levelAt(std::span<const uint8_t> meter, int at) {
  return at >= 0 && at < static_cast<int>(meter.size()) ? static_cast<int8_t>(meter[at]) : -kLevels;
}

// Level of module m before clamping; nullopt for a module without a meter.
std::optional<double> moduleLevel(std::span<const uint8_t> meter, int m) {
  const int id = cbStat.MeterID[m];
  switch (cbStat.MeterCh[m]) {
    case 1: return levelAt(meter, id) + kLevels;
    case 2: return (levelAt(meter, id) + levelAt(meter, id + 1)) / 2 + kLevels;
    default: return std::nullopt;
  }
}

// dB of a fader key truncated toward zero, as the meters add it.
double faderDb(const std::string& key) { return std::trunc(StoreNumber(key)); }

}  // namespace

const std::array<uint16_t, kLevels> hwtab3 = segmentTable(kStripSteps);
const std::array<uint16_t, kLevels> hwtab2 = segmentTable(kMasterSteps);

void RenderMeters(std::span<const uint8_t> meter) {
  const int layer = cbStat.LayerID;
  for (int i = 0; i < 8; ++i) {
    const int m = LayerStripModule(layer, i);
    // The bus meters show the level after the fader.
    const bool withFader = layer == 3 || layer == kMeterMasterLayer;
    std::optional<double> level = m >= 0 ? moduleLevel(meter, m) : std::nullopt;
    if (level && withFader) *level += faderDb(surface::cbComp.modName[m] + "/_output/fader");
    cb::SetData("/meter", i, level ? hwtab3[clampLevel(*level)] : 0);
  }
  const double fader = faderDb("/_masterlr/_output/fader");
  const double pan = StoreNumber("/_masterlr/_output/pan");
  double left = levelAt(meter, kMasterLeft) + fader + kLevels;
  double right = levelAt(meter, kMasterRight) + fader + kLevels;
  if (pan > 0) left = std::trunc(left * (1 - pan / 100));
  if (pan < 0) right = std::trunc(right * (1 + pan / 100));
  cb::SetMasterMeter(hwtab2[clampLevel(left)], hwtab2[clampLevel(right)]);
}

void ClearMeters() {
  for (int i = 0; i < 8; ++i) cb::SetData("/meter", i, 0);
  cb::SetMasterMeter(0, 0);
}

}  // namespace surface
