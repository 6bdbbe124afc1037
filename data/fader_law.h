// Fader position (0..1049) to level in dB, and the reverse search.
#pragma once

#include <array>

namespace data {

inline constexpr int kFaderLawSize = 1050;
extern std::array<double, kFaderLawSize> FaderToDb;

void InitFaderLaw();

// Smallest position p in 0..1024 whose level is at least db (1024 when the
// level is above every surface position).
int FaderPositionForDb(double db);

}  // namespace data
