// The service's own version, logged at start and published to the UIs.
#pragma once

namespace service {

inline constexpr int VER_H = 0;
inline constexpr int VER_M = 4;
inline constexpr int VER_L = 2;

}  // namespace service
