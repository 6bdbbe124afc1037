// The named pipes between the service, the DSP process and the UI application.
#pragma once

namespace dsp {

// Service -> DSP process / UI application.
inline constexpr const char* dspCmdPipe = "/data/local/tmp/Pipe/dspCmdPipe";
inline constexpr const char* uiDataChangePipe = "/data/local/tmp/Pipe/uiDataChangePipe";
inline constexpr const char* uiCommandPipe = "/data/local/tmp/Pipe/uiCommandPipe";
inline constexpr const char* uiResponsePipe = "/data/local/tmp/Pipe/uiResponsePipe";
// DSP process / UI application -> service.
inline constexpr const char* dspMeterPipe = "/data/local/tmp/Pipe/dspMeterPipe";
inline constexpr const char* uiPutDataPipe = "/data/local/tmp/Pipe/uiPutDataPipe";
inline constexpr const char* uiPutCommandPipe = "/data/local/tmp/Pipe/uiPutCommandPipe";
// The media engine's recorded PCM -> service; the recorder makes this one.
inline constexpr const char* recordDataPipe = "/data/local/tmp/Pipe/recordData";

// In the order set-up makes them.
inline constexpr const char* kAllPipes[] = {dspCmdPipe,     dspMeterPipe,  uiDataChangePipe, uiCommandPipe,
                                            uiResponsePipe, uiPutDataPipe, uiPutCommandPipe};

}  // namespace dsp
