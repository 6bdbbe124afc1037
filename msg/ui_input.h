// Entry of every inbound UI event.
#pragma once

#include "msg/ui_event.h"

namespace msg {

// Takes the mixer-state lock itself: callers are entry points (MQTT delivery,
// pipe readers, surface, RS485, console) and must not hold it.
void UiInputEventHandle(const UiEvent& event);

// The same for a caller that already holds the lock: a feature that feeds
// events back into the chain while it handles one (channel links).
void UiInputEventHandleHeld(const UiEvent& event);

}  // namespace msg
