// The person behind an event of a door whose sources are users: MQTT apps
// (over TCP or WebSocket) and gateways that map their sources to a user.
#pragma once

#include <optional>
#include <string>

namespace msg {

struct EventUser {
  std::optional<std::string> Login;  // none: a client without a login
  std::string ClientId;              // the connection's own ID, for its echo; empty if unknown
};

}  // namespace msg
