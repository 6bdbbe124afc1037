// How the service's heap behaves on a small board.
#pragma once

namespace service {

// Before the first task starts: at most two malloc arenas. Every task would
// otherwise get an arena of its own, each holding freed memory for reuse.
void LimitMallocArenas();

// After start-up: the memory that building the store and reading the files
// used and freed goes back to the system.
void GiveBackStartupMemory();

}  // namespace service
