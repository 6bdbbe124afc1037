/*
 * Parses whole texts as numbers: a trailing character, as in "3dB", makes the text no number.
 */
#include "msg/number_text.h"

#include <charconv>
#include <cmath>

namespace msg {

std::optional<double> ParseReal(std::string_view text) {
  // from_chars accepts no leading plus, so one is dropped; "+-3" keeps its plus and fails.
  if (text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  double value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

double RealOrZero(std::string_view text) { return ParseReal(text).value_or(0.0); }

int64_t TimezoneOffsetSeconds(std::string_view millisText) {
  constexpr double kMaxOffsetSeconds = 24 * 3600;
  const double seconds = RealOrZero(millisText) / 1000;
  // "3600000" gives 3600; "90000000" gives 90000, beyond the 86400 limit, and so 0.
  return seconds >= -kMaxOffsetSeconds && seconds <= kMaxOffsetSeconds ? static_cast<int64_t>(seconds) : 0;
}

int32_t Int32OrZero(std::string_view text) {
  if (text.size() > 1 && text[0] == '+' && text[1] != '-') text.remove_prefix(1);
  int32_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A value outside 32 bits, such as "3000000000", sets ec and gives 0.
  return ec == std::errc() && ptr == text.data() + text.size() ? value : 0;
}

}  // namespace msg
