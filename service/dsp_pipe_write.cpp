/*
 * Merges three queues into one writer task, one record per pass. dspPipeWriteThread ties the
 * queues to a wake signal, then calls WriteOneQueuedRecord until a pass finds nothing, and only
 * then waits.
 */
#include "service/dsp_pipe_write.h"

#include <array>

#include "dsp/writers.h"
#include "logger/logger.h"
#include "platform/wake_signal.h"
#include "service/queues.h"

namespace service {
namespace {

enum Queue { kDspCmd, kUiData, kUiCmd };

bool writeFrom(Queue queue) {
  switch (queue) {
    case kDspCmd:
      // True means a record was taken; it says nothing about how the write went.
      if (auto cmd = ChanWriteDspCmd.TryPop()) return dsp::DspCmdWrite(*cmd), true;
      return false;
    case kUiData:
      if (auto cmd = ChanWriteUiData.TryPop()) return dsp::UiDataChangeWrite(*cmd), true;
      return false;
    case kUiCmd:
      if (auto cmd = ChanWriteUiCmd.TryPop()) return dsp::UiCommandWrite(*cmd), true;
      return false;
  }
  return false;
}

}  // namespace

bool WriteOneQueuedRecord(std::mt19937& rng) {
  std::array<Queue, 3> ready{};
  size_t count = 0;
  // Packs the non-empty queues at the front: with only kUiData and kUiCmd filled, count is 2 and
  // pick is 0 or 1.
  if (ChanWriteDspCmd.Size() > 0) ready[count++] = kDspCmd;
  if (ChanWriteUiData.Size() > 0) ready[count++] = kUiData;
  if (ChanWriteUiCmd.Size() > 0) ready[count++] = kUiCmd;
  if (count == 0) return false;
  const size_t pick = std::uniform_int_distribution<size_t>(0, count - 1)(rng);
  // This task is the only consumer, so a queue seen non-empty stays so.
  return writeFrom(ready[pick]);
}

void dspPipeWriteThread() {
  LOG_DEBUG("Dsp pipe write thread");
  // Static because the queues keep its address for pushes from other tasks.
  static platform::WakeSignal work;
  ChanWriteDspCmd.NotifyOnPush(&work);
  ChanWriteUiData.NotifyOnPush(&work);
  ChanWriteUiCmd.NotifyOnPush(&work);
  std::mt19937 rng(std::random_device{}());
  for (;;) {
    if (!WriteOneQueuedRecord(rng)) work.Wait();
  }
}

}  // namespace service
