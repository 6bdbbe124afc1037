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
  for (const auto& [filter, sub] : session.subscriptions)
    broker.subs.Remove(sub.topic, &session, sub.share, sub.groupName);
  session.subscriptions.clear();
}

// With sessionsMu held: the session is gone from the broker, and with it the
// client's record in the hooks' list. Under sessionsMu, so a new connection
// of the ID attaches, and is listed, only after the old record went.
void forgetSession(Broker& broker, std::unordered_map<std::string, std::shared_ptr<Session>>::iterator it) {
  const std::string id = it->first;
  broker.sessions.erase(it);
  if (broker.hooks.ClientDisconnectCallback) broker.hooks.ClientDisconnectCallback(id);
}

// With sessionsMu held: past kMaxOfflineSessions persistent sessions without
// a client, the one offline longest expires. Logged once per episode: at the
// first expiry, and with the count when fewer are offline again.
void expireOfflineSessions(Broker& broker) {
  for (;;) {
    size_t offline = 0;
    auto oldest = broker.sessions.end();
    Clock::time_point oldestSince;
    for (auto it = broker.sessions.begin(); it != broker.sessions.end(); ++it) {
      auto& s = *it->second;
      std::lock_guard sessionLock(s.mu);
      if (s.clean || s.client || s.removed) continue;
      ++offline;
      if (oldest == broker.sessions.end() || s.offlineSince < oldestSince) {
        oldest = it;
        oldestSince = s.offlineSince;
      }
    }
    if (offline <= kMaxOfflineSessions) {
      if (broker.expiredSessions > 0 && offline < kMaxOfflineSessions) {
        LOG_WARN("Offline persistent sessions below the limit again; sessions expired meanwhile:",
                 broker.expiredSessions);
        broker.expiredSessions = 0;
      }
      return;
    }
    if (broker.expiredSessions++ == 0)
      LOG_WARN("Too many persistent sessions offline, the oldest expire", kMaxOfflineSessions, oldest->first);
    {
      auto& s = *oldest->second;
      std::lock_guard sessionLock(s.mu);
      dropSubscriptions(broker, s);
      ClearSession(s);
    }
    forgetSession(broker, oldest);
  }
}

// With sessionsMu held: the offline session holding most, and how much the
// next one holds; null when none holds anything.
std::shared_ptr<Session> largestHolder(Broker& broker, size_t& runnerUp) {
  std::shared_ptr<Session> largest;
  size_t most = 0;
  runnerUp = 0;
  for (auto& [id, session] : broker.sessions) {
    std::lock_guard sessionLock(session->mu);
    const size_t held = session->budgeted;
    if (held > most) {
      runnerUp = most;
      most = held;
      largest = session;
    } else if (held > runnerUp) {
      runnerUp = held;
    }
  }
  return largest;
}

// With sessionsMu held: see TrimHeldMessages.
void trimHeldMessages(Broker& broker) {
  HeldBudget& budget = broker.heldBudget;
  while (budget.Over()) {
    size_t runnerUp = 0;
    auto largest = largestHolder(broker, runnerUp);
    if (!largest) return;
    std::lock_guard sessionLock(largest->mu);
    // Down to the next holder's size at most, then the largest is looked for again.
    do {
      if (!DropOldestHeld(*largest)) return;
      if (uint64_t before = 0; budget.trims.Bite(&before))
        LOG_WARN("Offline sessions hold more than", budget.Limit(),
                 "bytes; the oldest messages of the largest holder are dropped", largest->id,
                 "dropped in the episode before:", before);
    } while (budget.Over() && largest->budgeted >= runnerUp);
  }
}

// With sessionsMu held: with logins on, a client ID is its first user's for
// as long as its session lasts; the ACL cannot stop another user's client
// from taking it over, and with it the session's messages.
bool ownedByAnother(Broker& broker, const Session& session, const Client& client) {
  return LoginsOn(broker.access) && session.owner != client.info.login;
}

bool refusedAsAnothersId(Broker& broker, const std::string& id, const Client& client) {
  std::lock_guard lock(broker.sessionsMu);
  auto it = broker.sessions.find(id);
  return it != broker.sessions.end() && ownedByAnother(broker, *it->second, client);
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

bool AttachClient(Broker& broker, const std::shared_ptr<Client>& client) {
  const auto& id = client->info.clientId;
  for (;;) {
    if (refusedAsAnothersId(broker, id, *client)) return false;
    if (auto old = connectedClient(broker, id)) {
      LOG_WARN("client exist, close old...", id);
      CloseClient(broker, old, CloseReason::TakenOver);
    }
    std::lock_guard lock(broker.sessionsMu);
    auto& slot = broker.sessions[id];
    if (slot && ownedByAnother(broker, *slot, *client)) continue;  // made by another user in between
    std::shared_ptr<Session> session;
    bool sessionPresent = false;
    if (slot) {
      std::lock_guard sessionLock(slot->mu);
      if (slot->client) continue;  // another connection of this ID came in between: close it too
      if (client->info.cleanSession || slot->clean) {
        dropSubscriptions(broker, *slot);
        ClearSession(*slot);
      } else {
        session = slot;
        sessionPresent = true;
      }
    }
    if (!session) {
      session = std::make_shared<Session>(id, client->info.cleanSession, &broker.heldBudget);
      session->owner = client->info.login;
      slot = session;
    }
    client->session = session;
    {
      // CONNACK goes out before anything routed to the session.
      std::lock_guard sessionLock(session->mu);
      session->client = client;
      RecountHeld(*session);
      client->connected = true;
      client->Send([&](std::string& out) { EncodeConnack(out, sessionPresent, Accepted); });
      if (sessionPresent) ResumeSession(*session);
    }
    break;
  }
  PublishPresence(broker, id, true);
  return true;
}

void CloseClient(Broker& broker, const std::shared_ptr<Client>& client, CloseReason reason) {
  if (!client->BeginClose()) return;
  client->ShutdownTransport(reason == CloseReason::Refused);
  if (!client->connected) return;
  const auto& id = client->info.clientId;
  auto& session = *client->session;
  bool ended = false, wentOffline = false;
  {
    std::lock_guard lock(session.mu);
    if (session.client == client) {
      session.client.reset();
      session.offlineSince = Clock::now();
      wentOffline = !session.clean && !session.removed;
      RecountHeld(session);
    }
    if (session.clean && !session.removed) {
      dropSubscriptions(broker, session);
      ClearSession(session);
      ended = true;
    }
  }
  // Hooks run before the offline notice, so whoever sees the notice sees the
  // list changed. A clean session's filters end with its connection, so its
  // record goes however the connection ended; a persistent session's record
  // stays after a DISCONNECT or a takeover.
  const bool lost = reason != CloseReason::Disconnect && reason != CloseReason::TakenOver;
  bool forgotten = false;
  if (ended || wentOffline) {
    std::lock_guard lock(broker.sessionsMu);
    auto it = broker.sessions.find(id);
    if (ended && it != broker.sessions.end() && it->second.get() == &session) {
      forgetSession(broker, it);
      forgotten = true;
    }
    if (wentOffline) {
      expireOfflineSessions(broker);
      trimHeldMessages(broker);
    }
  }
  if (lost && !forgotten && broker.hooks.ClientDisconnectCallback) broker.hooks.ClientDisconnectCallback(id);
  PublishPresence(broker, id, false);
  // DISCONNECT discards the will.
  if (reason != CloseReason::Disconnect && client->info.will) publishWill(broker, *client->info.will);
  if (broker.debug) LOG_DEBUG("Client closed", id, int(reason));
}

void TrimHeldMessages(Broker& broker) {
  std::lock_guard lock(broker.sessionsMu);
  trimHeldMessages(broker);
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
