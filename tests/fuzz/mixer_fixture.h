// The mixer state a fuzz target's input reaches, built once per process as
// start-up builds it, and the hand-over queues emptied after each event so a
// bounded queue never fills and blocks the target.
#pragma once

#include "cb/cb_data.h"
#include "data/fader_law.h"
#include "data/state_lock.h"
#include "data/store.h"
#include "dsp/queues.h"
#include "mqtt/publish.h"
#include "surface/surface_state.h"
#include "tests/unit/support/queue_drain.h"
#include "tests/unit/support/surface_state_rows.h"

namespace fuzzsupport {

inline void BuildMixerOnce() {
  static const bool built = [] {
    data::MixerStateGuard guard(data::MixerStateMutex);
    data::InitDataMap();
    data::InitFaderLaw();
    testsupport::InstallSurfaceStateRows();
    cb::ResetData();
    surface::CBStatInit(true);
    return true;
  }();
  (void)built;
}

inline void DrainQueues() {
  testsupport::Drain(dsp::ChanWriteUiCmd);
  testsupport::Drain(dsp::ChanWriteDspCmd);
  testsupport::Drain(dsp::ChanWriteUiData);
  testsupport::Drain(dsp::ChanWriteUiResponse);
  testsupport::Drain(mqtt::ChanPublish);
}

}  // namespace fuzzsupport
