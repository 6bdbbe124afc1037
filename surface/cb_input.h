// The surface's input path: the link's callbacks queue events, the surface
// input task converts them one at a time and dispatches the result.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "surface/control_board_event.h"

namespace surface {

// ChanCbInput: never blocks the serial pass. Fader positions are absolute,
// so a newer position of a fader replaces its queued one; button edges and
// encoder steps are kept up to the capacity and dropped beyond it, with one
// log line when the dropping starts and one when the queue has drained.
class CbInputQueue {
 public:
  static constexpr size_t kCapacity = 100;

  void Push(ControlBoardEvent event);
  ControlBoardEvent Pop();
  size_t Size();

 private:
  std::mutex mu_;
  std::condition_variable notEmpty_;
  std::deque<ControlBoardEvent> items_;
  size_t dropped_ = 0;  // in the current episode
};

extern CbInputQueue ChanCbInput;

// Gate of surface input; false while the service rebuilds its state.
extern std::atomic<bool> cbInputEable;

void CbInputEventHandle(const ControlBoardEvent& event);
void CbInputEventSend(const ControlBoardEvent& event);
[[noreturn]] void CbInputEventThread();

// Bracket state rebuilds (caller holds the mixer-state lock).
void lockInput();
void unLockInput();

// Handlers of the link's callbacks.
void cbBtnEventCallback(int btn, int stat);
void cbFaderEventCallback(int fader, int value);
void cbEncEventCallback(bool fine, int delta);
void set48VCallback(int mod, int value);

}  // namespace surface
