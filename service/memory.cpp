/*
 * Caps the number of malloc arenas and returns freed heap to the system.
 */
#include "service/memory.h"

#include <malloc.h>

#include "logger/logger.h"

namespace service {

void LimitMallocArenas() { mallopt(M_ARENA_MAX, 2); }

void GiveBackStartupMemory() {
  if (malloc_trim(0)) LOG_DEBUG("Memory freed during start-up given back");
}

}  // namespace service
