/*
 * Holds one record per client id in a vector that a mutex guards. Setting topics overwrites or
 * appends a record, and removal erases it. Readers get a copy to walk without the lock.
 */
#include "mqttBroker/client_list.h"

#include <algorithm>
#include <mutex>

namespace mqttBroker {
namespace {

// Separate from the mixer-state lock: the broker's tasks never touch mixer state.
std::mutex clientsMu;
std::vector<Zr56MqttClient> Zr56MqttClients;

}  // namespace

void SetClientTopics(const std::string& id, std::vector<std::string> topics, const std::optional<std::string>& user) {
  std::lock_guard lock(clientsMu);
  auto it =
      std::find_if(Zr56MqttClients.begin(), Zr56MqttClients.end(), [&](const Zr56MqttClient& c) { return c.ID == id; });
  if (it == Zr56MqttClients.end()) {
    Zr56MqttClients.push_back({id, std::move(topics), user});
  } else {
    // Overwriting in place keeps the client's position, so a snapshot's order does not shift when
    // filters change.
    it->Topics = std::move(topics);
    it->User = user;
  }
}

void RemoveClient(const std::string& id) {
  std::lock_guard lock(clientsMu);
  std::erase_if(Zr56MqttClients, [&](const Zr56MqttClient& c) { return c.ID == id; });
}

std::vector<Zr56MqttClient> SnapshotClients() {
  std::lock_guard lock(clientsMu);
  return Zr56MqttClients;
}

}  // namespace mqttBroker
