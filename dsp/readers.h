// The inbound side of the DSP link: one task per direction, each started once
// at start and never returning. With the link disabled each logs its start
// line and ends.
#pragma once

namespace dsp {

// Hands every meter read of at least 80 bytes to DspMeterCallback as a full
// 100-byte block (bytes past a short read keep the previous block's values,
// at the floor before the first block), and calls DspMeterSilenceCallback
// once the blocks have stopped for kMeterSilence.
void MeterThread();

// Hands each read of the UI application's data and command pipes to
// DspMsgDataReceiveCallBack / DspMsgCommandReceiveCallBack.
void DataMsgThread();

}  // namespace dsp
