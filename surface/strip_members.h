// The strips that can join a mute or VCA group, and whose settings copy and
// paste: input channels, stereo inputs and buses, by exact module name.
#pragma once

#include <string>

#include "surface/cb_stat.h"

namespace surface {

inline bool IsStripModuleIndex(int m) { return (m >= 0 && m < kFirstVca) || (m >= kFirstBus && m < kFirstUserSlot); }

// "ch3", "st2", "bus8"; not "ch99", "system" or "masterlr".
inline bool IsStripMember(const std::string& member) { return IsStripModuleIndex(surface::ModuleIndex("/_" + member)); }

// Channels 1..16, then stereo inputs 1..2, then buses 1..8.
template <class F>
void ForEachStripMember(F&& f) {
  for (int n = 1; n <= 16; ++n) f("ch" + std::to_string(n));
  for (int n = 1; n <= 2; ++n) f("st" + std::to_string(n));
  for (int n = 1; n <= 8; ++n) f("bus" + std::to_string(n));
}

}  // namespace surface
