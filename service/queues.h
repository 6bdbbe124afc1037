// Hand-over queues between subsystems, made before start-up runs.
#pragma once

#include "dsp/records.h"
#include "platform/bounded_queue.h"

namespace service {

inline platform::BoundedQueue<dsp::UiDataChangeCmd> ChanWriteUiData{10};
inline platform::BoundedQueue<dsp::UiCommandCmd> ChanWriteUiCmd{10};
inline platform::BoundedQueue<dsp::DspCmd> ChanWriteDspCmd{10};

}  // namespace service
