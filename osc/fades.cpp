/*
 * Works out every running fade's level from the time elapsed since its start, and reports a step
 * only when the level's text has changed.
 */
#include "osc/fades.h"

#include <algorithm>

#include "osc/values.h"

namespace osc {

bool Fades::Start(Fade fade) {
  CancelKey(fade.Key);
  // Tested after the cancel, so with 16 running a fade can still be replaced by another of its
  // key.
  if (list_.size() >= kMaxFades) return false;
  list_.push_back(std::move(fade));
  return true;
}

void Fades::CancelKey(const std::string& key) {
  std::erase_if(list_, [&](const Fade& f) { return f.Key == key; });
}

void Fades::CancelAll() { list_.clear(); }

std::vector<FadeStep> Fades::Steps(Clock::time_point now) {
  std::vector<FadeStep> steps;
  std::erase_if(list_, [&](Fade& f) {
    const double elapsed = std::chrono::duration<double>(now - f.Start).count();
    // A zero length counts as finished, which avoids dividing by it.
    const double fraction = f.Length.count() <= 0 ? 1.0 : elapsed / f.Length.count();
    std::string text = FadeLevel(f.FromDb, f.ToDb, fraction);
    if (text != f.LastText) {
      steps.push_back({f.Key, text, f.Login});
      f.LastText = std::move(text);
    }
    return fraction >= 1.0;
  });
  return steps;
}

}  // namespace osc
