// The board's CPU identifier, logged at start.
#pragma once

#include <string>

namespace board {

// First run of 20 word characters in the board's "/proc/cpuinfo" (on this
// board the serial number); empty when there is none or the file is unreadable.
std::string GetCpuID();

}  // namespace board
