// Records framed onto the outbound pipes (outbound_pipe.h), one frame per
// record; with the link disabled a record is dropped after its log line.
#pragma once

#include <chrono>
#include <cstddef>
#include <span>

#include "dsp/records.h"

namespace dsp {

// Longest a DSP command waits for room in its pipe; a DSP that takes longer
// counts as stalled, and commands are held back (the latest per parameter)
// instead of waited for, with one log line when it stalls and one when it
// reads again.
inline constexpr std::chrono::milliseconds kDspStallLimit{500};

// A negative Par names no DSP parameter: nothing is written.
void DspCmdWrite(const DspCmd& cmd);

// Writes what a stalled DSP was not sent, when it reads again; true when
// nothing is held back any more.
bool ResendHeldDspCmds();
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
