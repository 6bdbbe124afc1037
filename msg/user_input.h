// Entry of the inbound UI events of users: the same chain as
// UiInputEventHandle (ui_input.h), with the user's rights checked on the way
// (key_rights.h). Takes the mixer-state lock itself.
#pragma once

#include "msg/event_user.h"
#include "msg/ui_event.h"

namespace msg {

void UserInputEventHandle(const UiEvent& event, const EventUser& user);

// The same for a door that holds the lock already: one that reads a value
// and changes it in one step (an OSC toggle or relative step).
void UserInputEventHandleHeld(const UiEvent& event, const EventUser& user);

}  // namespace msg
