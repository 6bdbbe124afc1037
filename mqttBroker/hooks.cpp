/*
 * Forwards the broker's subscription and disconnect events to the client list, swapping login and
 * topics into the order SetClientTopics takes.
 */
#include "mqttBroker/hooks.h"

#include "logger/logger.h"
#include "mqttBroker/client_list.h"

namespace mqttBroker {

void ClientSubsChange(const std::string& clientID, const std::optional<std::string>& login,
                      const std::vector<std::string>& topics) {
  SetClientTopics(clientID, topics, login);
}

void ClientDisconnect(const std::string& clientID) {
  LOG_DEBUG("Client disconnect", clientID);
  RemoveClient(clientID);
}

}  // namespace mqttBroker
