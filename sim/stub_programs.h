// Stand-ins for the board programs the service runs from <root>/bin.
//
// Each stub appends "<name> <args>" to <root>/sim/calls.log and never acts on
// the host. A stub exits 1 while <root>/sim/fail/<name> exists, so tests can
// make a program fail.
#pragma once

#include <string>

namespace sim {

inline constexpr const char* kCallsLog = "/sim/calls.log";
inline constexpr const char* kFailDir = "/sim/fail";

// Throws unless <root>/bin is missing or holds only stubs of ours: laying out
// over a directory whose bin holds real programs must neither replace nor
// shadow them. Run before anything is written.
void CheckStubsReplaceable(const std::string& root);

// Writes (or refreshes) reboot, sync, logcat and sh.
void InstallStubPrograms(const std::string& root);

}  // namespace sim
