/*
 * Carries surface actions from the link's callbacks to the dispatcher. The button, fader and
 * encoder callbacks queue events; CbInputEventThread pops one at a time, converts it under the
 * mixer-state lock and dispatches it after letting go. One flag gates both ends: lockInput closes
 * it around a state rebuild, and unLockInput opens it and switches to the current layer again.
 */
#include "surface/cb_input.h"

#include "cb/cb_module.h"
#include "data/state_lock.h"
#include "dsp/queues.h"
#include "logger/event_guard.h"
#include "logger/logger.h"
#include "msg/ui_input.h"
#include "surface/cb_events.h"
#include "surface/surface_state.h"

namespace surface {

CbInputQueue ChanCbInput;
std::atomic<bool> cbInputEable{true};

void CbInputQueue::Push(ControlBoardEvent event) {
  {
    std::lock_guard lock(mu_);
    const bool fader = event.Comp == "Fader";
    if (fader) {
      for (auto& queued : items_) {
        if (queued.Comp == "Fader" && queued.Id == event.Id) {
          // Overwritten in place, so the move keeps its turn among the other events. No notify is
          // needed, as the queue was already non-empty.
          queued = std::move(event);
          return;
        }
      }
    }
    // Past the capacity a flood of edges or steps is dropped; a fader's
    // position still gets in, as there are only a few faders to hold.
    if (items_.size() >= kCapacity && !fader) {
      if (dropped_++ == 0) LOG_WARN("CB input queue full, dropping surface events until it drains");
      return;
    }
    items_.push_back(std::move(event));
  }
  notEmpty_.notify_one();
}

ControlBoardEvent CbInputQueue::Pop() {
  size_t dropped = 0;
  ControlBoardEvent event;
  {
    std::unique_lock lock(mu_);
    notEmpty_.wait(lock, [&] { return !items_.empty(); });
    event = std::move(items_.front());
    items_.pop_front();
    // The count is taken only once the queue is empty, which ends the episode; the log line waits
    // until the mutex is released.
    if (items_.empty() && dropped_ > 0) std::swap(dropped, dropped_);
  }
  if (dropped > 0) LOG_WARN("CB input queue drained, surface events dropped:", dropped);
  return event;
}

size_t CbInputQueue::Size() {
  std::lock_guard lock(mu_);
  return items_.size();
}

void CbInputEventHandle(const ControlBoardEvent& event) {
  LOG_DEBUG("CB input handle request", Describe(event));
  if (cbInputEable.load(std::memory_order_relaxed)) ChanCbInput.Push(event);
}

void CbInputEventSend(const ControlBoardEvent& event) {
  LOG_DEBUG("CB input handle", Describe(event));
  msg::UiEvent ui;
  {
    data::MixerStateGuard guard(data::MixerStateMutex);
    // Asked again under the lock, so an event queued before lockInput closed the gate is discarded
    // if its turn comes while the gate is shut.
    if (!cbInputEable.load(std::memory_order_relaxed)) return;
    ui = CBEventToUiEvent(event);
  }
  // The UI input path takes the lock again for the dispatch.
  msg::UiInputEventHandle(ui);
}

void CbInputEventThread() {
  for (;;) {
    const ControlBoardEvent event = ChanCbInput.Pop();
    logger::HandleOneEvent("CbInputEventThread", event.Comp, [&] { CbInputEventSend(event); });
  }
}

void lockInput() {
  LOG_DEBUG("Lock input");
  cbInputEable = false;
  dsp::ChanWriteUiCmd.Push({"dm", "system", "ui", "lock", ""});
}

void unLockInput() {
  LOG_DEBUG("UnLock input");
  cbInputEable = true;
  // The gate is already open here, but conversion still waits for the caller's mixer-state lock.
  CBSwitchLayer(surface::cbStat.LayerID, false, false, true);
  dsp::ChanWriteUiCmd.Push({"dm", "system", "ui", "unLock", ""});
}

void cbBtnEventCallback(int btn, int stat) {
  LOG_DEBUG(fmt::format("Btn {} value {}", btn, stat));
  // Releases are dropped, so a surface button reaches the converter only as a press.
  if (stat == 0) return;
  CbInputEventHandle({false, "cb", "Btn", btn, 1});
}

void cbFaderEventCallback(int fader, int value) {
  LOG_DEBUG(fmt::format("Fader {} value {}", fader, value));
  CbInputEventHandle({false, "cb", "Fader", fader, value});
}

void cbEncEventCallback(bool fine, int delta) {
  LOG_DEBUG(fmt::format("Encoder event {} delta {}", fine, delta));
  // The id picks the step table in encoderEvent: 1 fine, 0 rough.
  CbInputEventHandle({false, "cb", "Enc", fine ? 1 : 0, delta});
}

void set48VCallback(int mod, int value) { cb::Set48V(mod, value); }

}  // namespace surface
