#include "osc/rate_limit.h"

#include <algorithm>

namespace osc {

SourceRates::Bucket& SourceRates::bucket(uint32_t source, Clock::time_point now) {
  auto it = buckets_.find(source);
  if (it == buckets_.end()) {
    // Full buckets are the same as no bucket: drop them before the table grows
    // past its bound; if none is full, the one idle longest goes.
    if (buckets_.size() >= maxSources_) {
      auto idlest = buckets_.begin();
      for (auto b = buckets_.begin(); b != buckets_.end(); ++b)
        if (b->second.Last < idlest->second.Last) idlest = b;
      buckets_.erase(idlest);
    }
    it = buckets_.emplace(source, Bucket{burst_, now}).first;
  }
  Bucket& b = it->second;
  const double seconds = std::chrono::duration<double>(now - b.Last).count();
  if (seconds > 0) {
    b.Tokens = std::min(burst_, b.Tokens + seconds * perSecond_);
    b.Last = now;
  }
  return b;
}

bool SourceRates::Take(uint32_t source, Clock::time_point now) {
  Bucket& b = bucket(source, now);
  if (b.Tokens < 1) return false;
  b.Tokens -= 1;
  return true;
}

double SourceRates::Left(uint32_t source, Clock::time_point now) { return std::max(0.0, bucket(source, now).Tokens); }

}  // namespace osc
