// One frame per call on the outbound pipes. Each frame is written through its
// own open, write and close; with the link disabled the record is dropped
// after its log line.
#pragma once

#include "dsp/records.h"

namespace dsp {

// A negative Par names no DSP parameter: nothing is written.
void DspCmdWrite(const DspCmd& cmd);
void UiDataChangeWrite(const UiDataChangeCmd& cmd);
void UiCommandWrite(const UiCommandCmd& cmd);
void UiResponseWrite(const UiResponse& response);

}  // namespace dsp
