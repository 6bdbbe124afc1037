// Empties the hand-over queues a dispatched event fills, so a test starts
// and ends with nothing queued. Returns the DSP commands that were queued.
#pragma once

#include <vector>

#include "dsp/queues.h"
#include "dsp/records.h"
#include "mqtt/publish.h"
#include "queue_drain.h"

namespace testsupport {

inline std::vector<dsp::DspCmd> DrainServiceQueues() {
  Drain(dsp::ChanWriteUiCmd);
  Drain(dsp::ChanWriteUiData);
  Drain(mqtt::ChanPublish);
  return Drain(dsp::ChanWriteDspCmd);
}

}  // namespace testsupport
