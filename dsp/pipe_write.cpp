/*
 * Moves queued records into the outbound pipes from one task and switches on the modes in which
 * producers write for themselves. dspPipeWriteThread repeats WriteOneQueuedRecord, which picks a
 * queue that holds something and lets writeFrom pair it with its writer. Once all are empty, the
 * task retries held-back DSP commands and sleeps until a push notifies the shared signal.
 */
#include "dsp/pipe_write.h"

#include <array>
#include <chrono>

#include "dsp/queues.h"
#include "dsp/writers.h"
#include "logger/event_guard.h"
#include "logger/logger.h"
#include "platform/wake_signal.h"

namespace dsp {
namespace {

enum Queue { kDspCmd, kUiData, kUiCmd, kUiResponse };

constexpr auto kStalledDspRetry = std::chrono::milliseconds(100);

template <class Q, class Writer>
bool writeOne(Q& queue, Writer writer) {
  auto record = queue.TryPop();
  if (!record) return false;
  writer(*record);
  // Until this call PipeBacklog counts the popped value as in flight and queues newer ones behind
  // it, which keeps their order.
  if constexpr (requires { queue.Written(); }) queue.Written();
  return true;
}

bool writeFrom(Queue queue) {
  switch (queue) {
    case kDspCmd: return writeOne(ChanWriteDspCmd, dsp::DspCmdWrite);
    case kUiData: return writeOne(ChanWriteUiData, dsp::UiDataChangeWrite);
    case kUiCmd: return writeOne(ChanWriteUiCmd, dsp::UiCommandWrite);
    case kUiResponse: return writeOne(ChanWriteUiResponse, dsp::UiResponseWrite);
  }
  return false;
}

}  // namespace

void WriteDspCmdsThrough() { ChanWriteDspCmd.WriteThrough(dsp::DspCmdWrite); }

// PipeBacklog calls these writers with its lock held, so they must be the Try forms that do not
// wait.
void WriteUiFramesDirectlyWhenIdle() {
  ChanWriteUiData.WriteDirectlyWhenIdle(dsp::TryUiDataChangeWrite);
  ChanWriteUiCmd.WriteDirectlyWhenIdle(dsp::TryUiCommandWrite);
  ChanWriteUiResponse.WriteDirectlyWhenIdle(dsp::TryUiResponseWrite);
}

bool WriteOneQueuedRecord(std::mt19937& rng) {
  std::array<Queue, 4> ready{};
  size_t count = 0;
  if (ChanWriteDspCmd.Size() > 0) ready[count++] = kDspCmd;
  if (ChanWriteUiData.Size() > 0) ready[count++] = kUiData;
  if (ChanWriteUiCmd.Size() > 0) ready[count++] = kUiCmd;
  if (ChanWriteUiResponse.Size() > 0) ready[count++] = kUiResponse;
  if (count == 0) return false;
  // Both bounds are inclusive: with UI data and responses waiting, count is 2 and pick is 0 or 1.
  // A count of 0 would wrap, hence the return above.
  const size_t pick = std::uniform_int_distribution<size_t>(0, count - 1)(rng);
  // This task is the only consumer, so a queue seen non-empty stays so.
  return writeFrom(ready[pick]);
}

void dspPipeWriteThread() {
  LOG_DEBUG("Dsp pipe write thread");
  // PipeBacklog keeps the bare pointer, so the signal needs static storage.
  static platform::WakeSignal work;
  ChanWriteDspCmd.NotifyOnPush(&work);
  ChanWriteUiData.NotifyOnPush(&work);
  ChanWriteUiCmd.NotifyOnPush(&work);
  ChanWriteUiResponse.NotifyOnPush(&work);
  std::mt19937 rng(std::random_device{}());
  for (;;) {
    bool wrote = true;  // a record that failed was taken: look again
    logger::HandleOneEvent("dspPipeWriteThread", "pipe queues", [&] { wrote = WriteOneQueuedRecord(rng); });
    if (wrote) continue;
    // A stalled DSP gets what was held back as soon as it reads again, even
    // when no new command comes.
    if (dsp::ResendHeldDspCmds()) {
      work.Wait();
    } else {
      work.WaitFor(kStalledDspRetry);
    }
  }
}

}  // namespace dsp
