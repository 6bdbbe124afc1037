// What a user may change, for a page to show the rest read-only: an app asks
// on /client/<id>/rightsRequest/ and the answer comes on
// /dm/<id>/rightsResponse/<ResponseTopic>:
//
//   {"ResponseTopic": "r1", "User": "musician2" (null without a login),
//    "Write": the data and UI keys the user may change, or ["#"] for all of them,
//    "Command": the command rows named in the request's "Para" that the user may run}
//
// Every answer comes from the same check that judges the user's changes and
// commands (key_rights.h); the service stays the judge of each change.
#pragma once

#include "msg/event_user.h"
#include "msg/ui_event.h"

namespace msg {

// user: none for the service's own parts, which may do everything.
// Caller holds the mixer-state lock.
void RightsRequestHandle(const UiRequestEvent& request, const EventUser* user);

}  // namespace msg
