// Debian's prebuilt static archives for the board (the C++ runtime, OpenSSL,
// Paho) were built with a 32-bit time_t, while everything we compile uses a
// 64-bit one. The board binary routes those archives' calls to the clock, to
// timed waits and to stat through platform/time32_compat.cpp, which hands
// them seconds as an unsigned 32-bit count: good until 2106, not 2038.
#pragma once

#include <cstdint>

namespace platform {

// The seconds a 32-bit caller holds, as the 64-bit count they stand for.
constexpr int64_t WidenTime32(int32_t seconds) {
  return seconds >= 0 ? seconds : int64_t{seconds} + (int64_t{1} << 32);
}

// The 64-bit count as such a caller holds it: the low 32 bits.
constexpr int32_t NarrowTime32(int64_t seconds) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(seconds)));
}

}  // namespace platform
