// Timed fades of faders and send levels: at most kMaxFades at once, one per
// key (a new fade of a key replaces the old one), moved in fader positions
// every tick. A fade ends at its target, or when anything else changes its
// key or a scene is recalled.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace osc {

inline constexpr size_t kMaxFades = 16;
inline constexpr double kMaxFadeSeconds = 600;

struct Fade {
  std::string Key{};
  double FromDb = 0, ToDb = 0;
  std::chrono::steady_clock::time_point Start{};
  std::chrono::duration<double> Length{0};
  std::optional<std::string> Login{};  // the user who started it, checked on every step
  std::string LastText{};              // what the last step stored
};

struct FadeStep {
  std::string Key, Text;
  std::optional<std::string> Login;
};

class Fades {
 public:
  using Clock = std::chrono::steady_clock;

  // False when kMaxFades others run already.
  bool Start(Fade fade);
  void CancelKey(const std::string& key);
  void CancelAll();
  bool Empty() const { return list_.empty(); }
  size_t Size() const { return list_.size(); }

  // The changes due now (only where the level moved); finished fades go.
  std::vector<FadeStep> Steps(Clock::time_point now);

 private:
  std::vector<Fade> list_;
};

}  // namespace osc
