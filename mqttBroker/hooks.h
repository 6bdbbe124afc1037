// The broker's hooks that keep the client list (client_list.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace mqttBroker {

// After the SUBACK or UNSUBACK of an ordinary client: its whole set of
// filters, and the user it logged in as (none without a login).
void ClientSubsChange(const std::string& clientID, const std::optional<std::string>& login,
                      const std::vector<std::string>& topics);

// The client's connection was lost, or its session ended: it leaves the list.
void ClientDisconnect(const std::string& clientID);

}  // namespace mqttBroker
