#include "data/fader_law.h"

#include <algorithm>

namespace data {

std::array<double, kFaderLawSize> FaderToDb{};

void InitFaderLaw() {
  for (int i = 0; i < kFaderLawSize; ++i) {
    const double j = i;
    // Sixth-power term first, constant last: the order fixes the rounding.
    double db = -1.789e-15 * j * j * j * j * j * j;
    db += 6.199e-12 * j * j * j * j * j;
    db -= 8.398e-9 * j * j * j * j;
    db += 5.669e-6 * j * j * j;
    db -= 0.002059 * j * j;
    db += 0.4686 * j;
    db -= 80.51;
    FaderToDb[i] = std::clamp(db, -76.0, 10.0);
  }
}

int FaderPositionForDb(double db) {
  // Bisection over the positions the surface reports (0..1023).
  int lo = 0, hi = 1024;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (db <= FaderToDb[mid]) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

}  // namespace data
