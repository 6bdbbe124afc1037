// Reading value texts as numbers the way every UI path does.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace msg {

// A decimal real ("-10.5", "+3", "1e3"); nullopt when the text is not one,
// or is not finite.
std::optional<double> ParseReal(std::string_view text);

// The same, with 0 for a text that is not a number.
double RealOrZero(std::string_view text);

// A signed decimal integer of at most 32 bits; 0 for any other text.
int32_t Int32OrZero(std::string_view text);

// A time zone offset in milliseconds as whole seconds. Real zones lie within
// a day of UTC; any other value (or a text that is no number) counts as 0, so
// an app's setting can never push a clock computation past its range.
int64_t TimezoneOffsetSeconds(std::string_view millisText);

}  // namespace msg
