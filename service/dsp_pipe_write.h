// The writer task that drains the three DSP write queues into the pipes.
#pragma once

#include <random>

namespace service {

// Takes one record from one of the queues that hold one (picked at random, so
// no queue starves another) and hands it to its writer. False when all three
// are empty.
bool WriteOneQueuedRecord(std::mt19937& rng);

// Started once at start; never returns. Sleeps while all queues are empty.
void dspPipeWriteThread();

}  // namespace service
