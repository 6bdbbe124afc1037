// Records framed onto the outbound pipes (outbound_pipe.h), one frame per
// record; with the link disabled a record is dropped after its log line.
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

// The same without waiting for the UI application: as many records, from the
// first, as its pipe takes now, gathered into as few writes as the pipe's
// atomic size allows; returns how many (the rest is not written at all).
size_t TryUiDataChangeWrite(std::span<const UiDataChangeCmd> cmds);
size_t TryUiCommandWrite(std::span<const UiCommandCmd> cmds);
size_t TryUiResponseWrite(std::span<const UiResponse> responses);

}  // namespace dsp
