// The surface's buttons and LEDs by index: a button and its LED share the
// index. Index 49 has no control.
#pragma once

#include <array>
#include <string_view>

namespace cb {

inline constexpr int BtnCount = 56;
inline constexpr int LedCount = 56;
inline constexpr int FadeCount = 9;
inline constexpr int EncoderCount = 1;
inline constexpr int ChMeterCount = 8;
inline constexpr int LRMeterCount = 2;

extern const std::array<std::string_view, BtnCount> BitMap;

// BitMapVerse: the index of a button name, -1 for a name that is not on the surface.
int BitMapIndex(std::string_view name);

}  // namespace cb
