// The broker's shared state and the operations on it. Lock order, where
// locks nest: sessionsMu, then a Session's mu, then subsMu, then a client's
// output lock. Routing never holds subsMu while taking a Session's lock.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "logger/limit_episode.h"
#include "mqttBroker/vesk-zr56/broker/access.h"
#include "mqttBroker/vesk-zr56/broker/config.h"
#include "mqttBroker/vesk-zr56/broker/message.h"
#include "mqttBroker/vesk-zr56/broker/read_pause.h"
#include "mqttBroker/vesk-zr56/broker/retain.h"
#include "mqttBroker/vesk-zr56/broker/session.h"
#include "mqttBroker/vesk-zr56/broker/subs.h"

namespace broker {

class Client;
enum class CloseReason;

struct Hooks {
  // The client's whole set of filters after a SUBSCRIBE or UNSUBSCRIBE.
  // login: the user it proved to be, none without a login.
  std::function<void(const std::string& clientId, const std::optional<std::string>& login,
                     const std::vector<std::string>& topics)>
      ClientSubsCallback;
  // The client's connection was lost (not ended by DISCONNECT or a takeover),
  // or its session ended: a clean session's with its connection, a
  // persistent one's on expiry.
  std::function<void(const std::string& clientId)> ClientDisconnectCallback;
};

struct Broker {
  explicit Broker(Hooks hooks, bool debug = false, size_t maxPacketSize = kDefaultMaxPacketSize,
                  size_t maxHeldBytes = kDefaultMaxHeldBytes);

  const Hooks hooks;
  const bool debug;            // per-packet traces at Debug level
  const size_t maxPacketSize;  // the largest packet a connected client may send

  std::mutex sessionsMu;
  std::unordered_map<std::string, std::shared_ptr<Session>> sessions;
  size_t expiredSessions = 0;  // guarded by sessionsMu: offline sessions expired in this episode
  HeldBudget heldBudget;       // what offline persistent sessions hold, all together

  std::shared_mutex subsMu;
  SubscriptionTree subs;

  std::mutex retainMu;
  RetainStore retained;

  std::mutex rngMu;
  std::mt19937 rng;  // picks the receiver among shared subscriptions

  ReadPause readPause;

  logger::LimitEpisode deepTopics;  // topics and filters refused for their depth

  // Set before the listeners start; read-only afterwards but for the reserved IDs.
  AccessControl access;
};

// Routing: keeps a retained message and delivers to every matching plain
// subscription and to one matching shared subscription. from: the client
// that published it, none for the broker's and the service's own.
void PublishMessage(Broker& broker, const MessagePtr& message, const std::shared_ptr<Client>& from = nullptr);

// Past the held-bytes budget, drops the oldest held message of the offline
// session that holds most until the budget holds again. Takes sessionsMu:
// call it with no broker lock held.
void TrimHeldMessages(Broker& broker);

// Connecting: takes over an existing connection of the same client ID, finds
// or makes the session, sends CONNACK and resumes a persistent session.
// False, with nothing done, when logins are on and the ID's session belongs
// to another user (or to a client without a login): the caller refuses it.
bool AttachClient(Broker& broker, const std::shared_ptr<Client>& client);

// Closing, from any thread; only the first call for a client acts.
void CloseClient(Broker& broker, const std::shared_ptr<Client>& client, CloseReason reason);

// Management: closes the connection of that client ID; false if none.
bool KickClient(Broker& broker, const std::string& clientId);

// "$SYS/broker/connection/clients/<id>" online and offline notices.
void PublishPresence(Broker& broker, const std::string& clientId, bool online);
std::string PresencePayload(const std::string& clientId, bool online, std::chrono::system_clock::time_point when);

// Number of connected clients (for tests and benchmarks).
size_t ConnectedClients(Broker& broker);

}  // namespace broker
