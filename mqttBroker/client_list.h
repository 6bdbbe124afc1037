// The list of connected clients and their subscription filters, kept by the
// broker's hooks and read by the service's publishers.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace mqttBroker {

struct Zr56MqttClient {
  std::string ID;
  std::vector<std::string> Topics;
  std::optional<std::string> User;  // its login; none without one
};

// Hook side: a SUBSCRIBE or UNSUBSCRIBE was processed; topics is the client's
// whole current set of filters. A client not yet listed is appended.
void SetClientTopics(const std::string& id, std::vector<std::string> topics,
                     const std::optional<std::string>& user = std::nullopt);

// Hook side: the client's connection was lost or its session ended; its record goes.
void RemoveClient(const std::string& id);

// Reader side: a consistent copy, in order of first subscription.
std::vector<Zr56MqttClient> SnapshotClients();

}  // namespace mqttBroker
