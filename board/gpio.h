// The board's three GPIO output lines. Each is a sysfs value file that takes
// "0" or "1"; any other value writes nothing. Failures are ignored: a board
// without the line simply has no such output.
#pragma once

namespace board {

// 1 releases the audio outputs, 0 mutes them.
void MuteGPIOCtrl(int stat);
// 1 selects the 44.1 kHz family, 0 the 48 kHz family.
void SampleRateGPIOCtrl(int stat);
// 1 selects the external clock, 0 the internal one.
void ClockRoleGPIOCtrl(int stat);

}  // namespace board
