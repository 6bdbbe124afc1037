// Entry of every inbound UI event.
#pragma once

#include "msg/ui_event.h"

namespace msg {

// Takes the mixer-state lock itself: callers are entry points (MQTT delivery,
// pipe readers, surface, RS485, links, console) and must not hold it.
void UiInputEventHandle(const UiEvent& event);

}  // namespace msg
