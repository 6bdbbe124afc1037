// The wall clock read by our own code. On the board the C++ runtime is a
// prebuilt archive with a 32-bit time_t: its system_clock::now() fails past
// January 2038, so time is read here, through our 64-bit clock_gettime.
#pragma once

#include <time.h>

#include <chrono>

namespace platform {

inline std::chrono::system_clock::time_point WallClockNow() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec)));
}

}  // namespace platform
