// Connecting and closing clients: takeover of a client ID, clean and
// persistent sessions, the presence notices, the will and the hooks.
#include "logger/logger.h"
#include "mqttBroker/vesk-zr56/broker/broker.h"
#include "mqttBroker/vesk-zr56/broker/client.h"

namespace broker {
namespace {

std::shared_ptr<Client> connectedClient(Broker& broker, const std::string& id) {
  std::lock_guard lock(broker.sessionsMu);
  auto it = broker.sessions.find(id);
  if (it == broker.sessions.end()) return nullptr;
  std::lock_guard sessionLock(it->second->mu);
  return it->second->client;
}

// With session.mu held: the session leaves the broker and all its filters go.
void dropSubscriptions(Broker& broker, Session& session) {
  session.removed = true;
  std::unique_lock subsLock(broker.subsMu);
  for (const auto& [filter, sub] : session.subscriptions) broker.subs.Remove(sub.topic, &session, sub.share, sub.groupName);
  session.subscriptions.clear();
}

void publishWill(Broker& broker, const Will& will) {
  auto m = std::make_shared<Message>();
  m->topic = will.topic;
  m->payload = will.payload;
  m->qos = will.qos;
  m->retain = will.retain;
  PublishMessage(broker, m);
}

}  // namespace

void AttachClient(Broker& broker, const std::shared_ptr<Client>& client) {
  const auto& id = client->info.clientId;
  for (;;) {
    if (auto old = connectedClient(broker, id)) {
      LOG_WARN("client exist, close old...", id);
      CloseClient(broker, old, CloseReason::TakenOver);
    }
    std::lock_guard lock(broker.sessionsMu);
    auto& slot = broker.sessions[id];
    std::shared_ptr<Session> session;
    bool sessionPresent = false;
    if (slot) {
      std::lock_guard sessionLock(slot->mu);
      if (slot->client) continue;  // another connection of this ID came in between: close it too
      if (client->info.cleanSession || slot->clean) {
        dropSubscriptions(broker, *slot);
      } else {
        session = slot;
        sessionPresent = true;
      }
    }
    if (!session) {
      session = std::make_shared<Session>(id, client->info.cleanSession);
      slot = session;
    }
    client->session = session;
    {
      // CONNACK goes out before anything routed to the session.
      std::lock_guard sessionLock(session->mu);
      session->client = client;
      client->connected = true;
      client->Send([&](std::string& out) { EncodeConnack(out, sessionPresent, Accepted); });
      if (sessionPresent) ResumeSession(*session);
    }
    break;
  }
  PublishPresence(broker, id, true);
}

void CloseClient(Broker& broker, const std::shared_ptr<Client>& client, CloseReason reason) {
  if (!client->BeginClose()) return;
  client->ShutdownTransport(reason == CloseReason::Refused);
  if (!client->connected) return;
  const auto& id = client->info.clientId;
  auto& session = *client->session;
  bool dropped = false;
  {
    std::lock_guard lock(session.mu);
    if (session.client == client) session.client.reset();
    if (session.clean && !session.removed) {
      dropSubscriptions(broker, session);
      dropped = true;
    }
  }
  if (dropped) {
    std::lock_guard lock(broker.sessionsMu);
    auto it = broker.sessions.find(id);
    if (it != broker.sessions.end() && it->second.get() == &session) broker.sessions.erase(it);
  }
  // A DISCONNECT or a takeover keeps the client in the hooks' list. The hook
  // runs before the offline notice, so whoever sees the notice sees the list changed.
  if (reason != CloseReason::Disconnect && reason != CloseReason::TakenOver) {
    if (broker.hooks.ClientDisconnectCallback) broker.hooks.ClientDisconnectCallback(id);
  }
  PublishPresence(broker, id, false);
  // DISCONNECT discards the will.
  if (reason != CloseReason::Disconnect && client->info.will) publishWill(broker, *client->info.will);
  if (broker.debug) LOG_DEBUG("Client closed", id, int(reason));
}

bool KickClient(Broker& broker, const std::string& clientId) {
  auto client = connectedClient(broker, clientId);
  if (!client) return false;
  CloseClient(broker, client, CloseReason::Kicked);
  return true;
}

size_t ConnectedClients(Broker& broker) {
  std::lock_guard lock(broker.sessionsMu);
  size_t n = 0;
  for (auto& [id, session] : broker.sessions) {
    std::lock_guard sessionLock(session->mu);
    if (session->client) ++n;
  }
  return n;
}

}  // namespace broker
