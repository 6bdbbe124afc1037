// Remembered logins for the browser: a logged-in app asks for a per-device
// token on /client/<id>/deviceToken/ and logs in later with the password
// text "token:<value>" (mqttBroker's device_tokens.h). The answer comes on
// /dm/<id>/deviceTokenResponse/<ResponseTopic>, the sender's own ID:
//
//   {"ResponseTopic": "t1"}                   -> {"ResponseTopic", "User", "Token"}
//   {"ResponseTopic": "t2", "Revoke": "<token>"} -> {"ResponseTopic", "Revoked": true|false}
//
// and {"ResponseTopic", "Error": text} when refused. A token is only ever
// issued to and revoked by a client logged in as its own user.
#pragma once

#include "msg/event_user.h"
#include "msg/ui_event.h"

namespace msg {

// Does file writes: call it without the mixer-state lock.
void DeviceTokenRequestHandle(const UiEvent& event, const EventUser& user);

}  // namespace msg
