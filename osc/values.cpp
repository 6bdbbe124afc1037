/*
 * Converts between stored value texts and OSC arguments, choosing the form by the kind of key:
 * fader law, switch or plain text. Incoming positions become dB through a table of 1024 levels,
 * and outgoing dB texts are looked up in the other direction. Steps and fades go through the same
 * table, so they move along positions rather than along dB.
 */
#include "osc/values.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "data/fader_law.h"
#include "data/store.h"
#include "msg/number_text.h"

namespace osc {
namespace {

constexpr int kTopPosition = 1023;  // the surface's highest position
constexpr double kFloorDb = -76, kTopDb = 10;

// The last segment with its slash, so "a/b/fader" gives "/fader"; a key without a slash comes back
// whole.
std::string_view paraOf(std::string_view key) {
  const auto slash = key.rfind('/');
  return slash == std::string_view::npos ? key : key.substr(slash);
}

double dbAt(int position) { return data::FaderToDb[std::clamp(position, 0, kTopPosition)]; }

// A number as a value text: integers without a point, others as fmt's
// shortest form.
std::string numberText(double v) {
  // 3.0 becomes "3" and 0.5 stays "0.5". The bound keeps the cast within int64_t and sends
  // infinity to the other branch.
  if (std::nearbyint(v) == v && std::fabs(v) < 1e15) return fmt::format("{}", static_cast<int64_t>(v));
  return fmt::format("{}", v);
}

}  // namespace

bool IsFaderLawKey(std::string_view key) {
  const auto para = paraOf(key);
  return para == "/fader" || (para.starts_with("/send") && para.ends_with("Gain"));
}

bool IsSwitchKey(std::string_view key) {
  const auto min = data::DataMin.find(key), max = data::DataMax.find(key);
  return min != data::DataMin.end() && max != data::DataMax.end() && min->second == "0" && max->second == "1" &&
         !IsFaderLawKey(key);
}

std::optional<double> DbOfPosition(double position) {
  if (std::isnan(position)) return std::nullopt;
  const double p = std::clamp(position, 0.0, 1.0);
  // Rounds to the nearest position, halves upward: 0.5 * 1023 = 511.5 reads position 512.
  return dbAt(static_cast<int>(std::lround(p * kTopPosition)));
}

double PositionOfDb(double db) {
  // The cap keeps the result at 1.0 or below when the lookup lands past the last position.
  return std::min(data::FaderPositionForDb(db), kTopPosition) / static_cast<double>(kTopPosition);
}

std::string LevelText(double db) { return fmt::format("{:.4f}", static_cast<float>(db)); }

std::optional<std::string> TextOfArg(std::string_view key, const Arg& arg, std::string& why) {
  switch (arg.Type) {
    case 's': return arg.Text;
    case 'T':
    case 'F':
      if (!IsSwitchKey(key)) break;
      return std::string(arg.Type == 'T' ? "1" : "0");
    case 'i':
    case 'h':
      if (IsFaderLawKey(key)) break;  // an int position would be ambiguous: 0..1 or 0..1023
      return numberText(static_cast<double>(arg.Int));
    case 'f':
    case 'd':
      if (!std::isfinite(arg.Real)) {
        why = "not a finite number";
        return std::nullopt;
      }
      // The finite check above rules out NaN, so the optional always holds a level here.
      if (IsFaderLawKey(key)) return LevelText(*DbOfPosition(arg.Real));
      return numberText(arg.Real);
    default: break;
  }
  why = fmt::format("argument type '{}' does not fit the key", arg.Type);
  return std::nullopt;
}

std::vector<Arg> ArgsOfValue(std::string_view key, const std::string& text) {
  if (IsFaderLawKey(key)) {
    // Text that is no number is shown at the -76 dB position, while the text itself still goes out
    // unchanged.
    const auto db = msg::ParseReal(text);
    return {Float(static_cast<float>(PositionOfDb(db ? *db : kFloorDb))), String(text)};
  }
  if (IsSwitchKey(key)) return {Int32(msg::Int32OrZero(text))};
  return {String(text)};
}

std::string SteppedLevel(double currentDb, double stepDb) {
  const double target = std::clamp(currentDb + stepDb, kFloorDb, kTopDb);
  int p = data::FaderPositionForDb(target);                       // first at or above
  // At p = 0 this can give -1, which the clamp below brings back to 0.
  if (stepDb < 0 && (p > kTopPosition || dbAt(p) > target)) --p;  // down: the last at or below
  return LevelText(dbAt(std::clamp(p, 0, kTopPosition)));
}

std::string FadeLevel(double fromDb, double toDb, double fraction) {
  const double f = std::clamp(fraction, 0.0, 1.0);
  const int from = std::min(data::FaderPositionForDb(fromDb), kTopPosition);
  const int to = std::min(data::FaderPositionForDb(toDb), kTopPosition);
  const double target = std::clamp(toDb, kFloorDb, kTopDb);
  // The end of a fade returns the target itself, not the level of its nearest position.
  if (f >= 1.0) return LevelText(target);
  // The position of the target may lie a little past it (0 dB is at 0.0042):
  // never beyond the target on the way, so the level only moves one way.
  const double level = dbAt(static_cast<int>(std::lround(from + (to - from) * f)));
  return LevelText(std::clamp(level, std::min(fromDb, target), std::max(fromDb, target)));
}

}  // namespace osc
