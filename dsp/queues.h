// Hand-over queues between subsystems, made before start-up runs.
#pragma once

#include <string>

#include "dsp/pipe_backlog.h"
#include "dsp/records.h"
#include "platform/write_through_queue.h"

namespace dsp {

// The UI application's pipes: producers never wait on it (pipe_backlog.h).
// A parameter change is state: a dropped one is sent again with its latest value.
inline std::string UiDataKey(const dsp::UiDataChangeCmd& cmd) { return cmd.Module + cmd.Submodule + cmd.Para; }
inline PipeBacklog<dsp::UiDataChangeCmd> ChanWriteUiData{"uiDataChangePipe", 1000, UiDataKey};
inline PipeBacklog<dsp::UiCommandCmd> ChanWriteUiCmd{"uiCommandPipe", 200};
inline PipeBacklog<dsp::UiResponse> ChanWriteUiResponse{"uiResponsePipe", 50};

// The DSP pipe: once start-up installs its writer, each command is written on
// the producer's thread, whatever the UI pipes do.
inline platform::WriteThroughQueue<dsp::DspCmd> ChanWriteDspCmd{10};

}  // namespace dsp
