// The writers behind the pipe queues: the DSP pipe is written on the
// producer's thread; the UI application's three pipes by one task of their
// own, so a UI application that stops reading stalls only that task.
#pragma once

#include <random>

namespace dsp {

// From now on ChanWriteDspCmd writes each command as it is pushed.
void WriteDspCmdsThrough();

// From now on a UI frame with nothing queued ahead of it is written on the
// producer's thread when its pipe has room; the task gets only the rest.
void WriteUiFramesDirectlyWhenIdle();

// Takes one record from one of the queues that hold one (picked at random, so
// no queue starves another) and hands it to its writer. False when all are empty.
bool WriteOneQueuedRecord(std::mt19937& rng);

// Started once at start; never returns. Sleeps while all queues are empty.
void dspPipeWriteThread();

}  // namespace dsp
