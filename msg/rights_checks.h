// The key rights applied to the events of users (key_rights.h) on their way
// in: changes and commands refused before anything moves, requests answered
// with what the user may read.
#pragma once

#include "msg/event_user.h"
#include "msg/ui_event.h"

namespace msg {

// True when the event may go on: not a user's, or one the user has the
// right to. A refused change changes nothing; its sender gets the current
// value back on its echo topic (if it may read it), so its control snaps back.
bool UserMayApply(const EventUser& user, const UiEventParsed& parsed);

// Drops the entries of a request the user may not read.
void KeepReadableEntries(const EventUser& user, const UiEvent& event, UiRequestEvent& request);

}  // namespace msg
