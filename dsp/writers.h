// One frame per call on the outbound pipes (outbound_pipe.h); with the link
// disabled the record is dropped after its log line.
#pragma once

#include <cstddef>
#include <span>

#include "dsp/records.h"

namespace dsp {

// A negative Par names no DSP parameter: nothing is written.
void DspCmdWrite(const DspCmd& cmd);
void UiDataChangeWrite(const UiDataChangeCmd& cmd);
void UiCommandWrite(const UiCommandCmd& cmd);
void UiResponseWrite(const UiResponse& response);

// The same without waiting for the UI application: false, with nothing
// written, when its pipe has no room for the frame now.
bool TryUiDataChangeWrite(const UiDataChangeCmd& cmd);
bool TryUiCommandWrite(const UiCommandCmd& cmd);
bool TryUiResponseWrite(const UiResponse& response);

// As many of cmds, from the first, as the UI application's pipe takes now,
// gathered into as few writes as its atomic size allows; returns how many.
size_t TryUiDataChangeWriteAll(std::span<const UiDataChangeCmd> cmds);

}  // namespace dsp
