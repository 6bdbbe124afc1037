// Set-up of the links to the control surface and the bridge, and their tasks.
// The link knows nothing of mixer parameters: it reports raw changes through
// the callbacks and takes feedback through SetData (cb/cb_data.h).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cb/frames.h"

namespace cb {

struct CBModule {
  bool IsBoardEnable = false;
  bool IsRs485Enable = false;
  std::string CbPort = "/dev/ttyS2";
  int CbBaud = 115200;
  std::function<void(int button, int state)> CbBtnEventCallback;
  std::function<void(int fader, int value)> CbFaderEventCallback;
  std::function<void(bool fine, int delta)> CbEncEventCallback;
  std::function<void(int)> CbEncClickEventCallback;  // the surface has no encoder click
  std::function<void(const RS485Event& event)> CbRs485EventCallback;
};

// Keeps the record; with the board enabled pulses the surface's reset line
// and opens both ports. Called once at start, before the tasks run.
void Setup(const CBModule& module);

// The record kept by Setup.
const CBModule& Module();

// The surface exchange: one state frame out and one input frame in per pass.
[[noreturn]] void CBThread();
// Reads RS485 requests from the bridge port.
[[noreturn]] void BridgeThread();
// Writes the queued bridge commands.
[[noreturn]] void BridgeCmdWriteThread();

// Queues the phantom-power command of input channel 0..15; other channels are ignored.
void Set48V(int mod, int value);

// Queues an RS485 response for the bridge, written once.
void WriteRs485Response(std::vector<uint8_t> bytes);

}  // namespace cb
