// Packets the UI application writes into the uiPut pipes:
//   "|" LK(2 hex) key sep LV(2 hex) value sep LR(2 hex) responseId
// One read may carry several packets; a zero byte ends the content.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace dsp {

struct UiPacket {
  std::string key, value, responseId;
};

// Hands each complete packet to onPacket in order. The scan never looks past
// the bytes given: a packet that runs past them (cut by the read, or lengths
// that point beyond it) is dropped with a log line and the scan goes on. A
// packet with an empty key ends the scan. Returns the number of packets handed on.
int ScanUiPackets(std::string_view bytes, const std::function<void(const UiPacket&)>& onPacket);

}  // namespace dsp
