#include "dsp/json_number.h"

#include <charconv>
#include <cmath>

namespace dsp {

std::optional<std::string> FormatJsonNumber(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const double magnitude = std::fabs(value);
  const bool exponent = magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21);
  char text[64];
  // Without a precision, to_chars gives the shortest text that round-trips.
  auto result = std::to_chars(text, text + sizeof text, value,
                              exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::string out(text, result.ptr);
  if (exponent) {
    // to_chars pads the exponent to two digits ("1e-07"); the wire form does not.
    const size_t e = out.find('e');
    if (e != std::string::npos && e + 2 < out.size() && out[e + 2] == '0' && out.size() - e == 4) out.erase(e + 2, 1);
  }
  return out;
}

}  // namespace dsp
