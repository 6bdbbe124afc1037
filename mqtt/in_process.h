// The service's own client "dm" attached inside the embedded broker: app
// messages reach the dispatcher without a socket, and the service's
// publications enter the broker's routing on the publisher's thread.
#pragma once

#include "mqtt/client.h"

namespace broker {
class Server;
}

namespace mqtt {

// Connects "dm" with a clean session, subscribes it to kSubscriptions and
// routes PublishMsg to the broker. When the connection ends (a management
// kick, a takeover) it attaches again a second later, subscriptions and all.
void SetupInProcess(const MQTTModule& m, broker::Server& server);

}  // namespace mqtt
