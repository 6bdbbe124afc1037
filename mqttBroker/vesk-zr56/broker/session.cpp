/*
 * Moves QoS 1 and 2 messages from a session's queue through its in-flight window to the attached
 * client, keeping the byte counts in step. Deliver sends at once or holds; each EndInflight frees
 * a place and refills the window from the queue. ResumeSession and RetryInflight send unanswered
 * entries again. Deliver locks session.mu itself, so it must not be called with that mutex held;
 * the other functions rely on the caller's lock.
 */
#include "mqttBroker/vesk-zr56/broker/session.h"

#include <algorithm>

#include "logger/logger.h"
#include "mqttBroker/vesk-zr56/broker/client.h"
#include "mqttBroker/vesk-zr56/broker/packet.h"

namespace broker {
namespace {

// Identifiers are chosen per receiving session, skipping those still in flight.
std::optional<uint16_t> allocPacketId(Session& s) {
  // Identifier 0 is never given out: after 65535 comes 1. The 65535 tries visit each identifier
  // once, so nullopt means all are in flight.
  for (int tries = 0; tries < 65535; ++tries) {
    s.lastPacketId = s.lastPacketId == 65535 ? 1 : s.lastPacketId + 1;
    if (!s.inflight.contains(s.lastPacketId)) return s.lastPacketId;
  }
  return std::nullopt;
}

bool online(const Session& s) { return s.client && !s.client->Closing(); }

// Needs an attached client. An empty window takes a message of any size, else one above
// kMaxInflightBytes would wait forever. With 99 in flight a 100th may go, bytes permitting; the
// next waits.
bool windowTakes(const Session& s, const Message& m) {
  if (s.inflight.empty() || !s.client->WindowBounded()) return true;
  return s.inflight.size() < kMaxInflightMessages && s.inflightBytes + HeldBytes(m) <= kMaxInflightBytes;
}

auto publishEncoder(const Client& client, uint16_t id, const Message& m, uint8_t qos, bool dup, bool retain) {
  // The encoder refers to client and m without copying them, so both must still exist when it
  // runs.
  return [&client, id, &m, qos, dup, retain](std::string& out) {
    if (!EncodePublish(out, m.topic, m.payload, qos, id, dup, retain))
      LOG_ERROR("Message cannot be encoded, not sent", client.info.clientId, m.topic.size(), m.payload.size());
  };
}

void sendNew(Session& s, Client& client, const MessagePtr& m, uint8_t qos, bool retain) {
  if (qos == 0) {
    client.SendDroppable(publishEncoder(client, 0, *m, 0, false, retain));
    return;
  }
  auto id = allocPacketId(s);
  if (!id) {
    LOG_WARN("No free packet identifier, message dropped for", s.id, m->topic);
    return;
  }
  // seq gives the sending order, which identifiers cannot, since they wrap.
  auto& e = s.inflight[*id] = InflightElem{0, m, qos, retain, Clock::now(), s.nextSeq++, 0};
  s.inflightBytes += HeldBytes(*m);
  e.sentUpTo = client.SendMarked(publishEncoder(client, *id, *m, qos, false, retain));
  client.ArmRetry();
}

// Before PUBREC the PUBLISH goes again with DUP set and the same identifier; after it only PUBREL,
// as the receiver has the message.
void resend(Client& client, uint16_t id, InflightElem& e) {
  if (e.status == 0) {
    e.sentUpTo = client.SendMarked(publishEncoder(client, id, *e.message, e.qos, true, e.retain));
  } else {
    e.sentUpTo = client.SendMarked([&](std::string& out) { EncodeAck(out, PUBREL, id); });
  }
}

void hold(Session& s, const MessagePtr& m, uint8_t qos, bool retain) {
  if (s.queue.PushBack({m, qos, retain}) == SessionQueue::Push::DroppedOldestFirst)
    LOG_WARN("Client does not keep up, its queue of held messages is full; the oldest are dropped", s.id,
             s.queue.Size(), s.queue.Bytes());
  RecountHeld(s);
}

// Moves queued messages into the window while it has room.
void fillWindow(Session& s) {
  if (!online(s)) return;
  while (!s.queue.Empty() && windowTakes(s, *s.queue.Front().message)) {
    const auto& q = s.queue.Front();
    // Sent before the pop, because q refers to the front slot, which PopFront resets.
    sendNew(s, *s.client, q.message, q.qos, q.retain);
    s.queue.PopFront();
  }
  if (size_t dropped = s.queue.EndOverflow())
    LOG_WARN("Client keeps up again, held messages dropped while it lagged:", s.id, dropped);
}

}  // namespace

void Deliver(Session& s, const MessagePtr& m, uint8_t qos, bool retainFlag, const std::shared_ptr<Client>& from) {
  std::lock_guard lock(s.mu);
  if (online(s)) {
    if (s.client->TakeMessage(*m, from)) return;
    // A QoS 1 or 2 message goes straight out only when nothing is queued, so it cannot overtake
    // older ones; QoS 0 may.
    if (qos == 0 || (s.queue.Empty() && windowTakes(s, *m))) {
      sendNew(s, *s.client, m, qos, retainFlag);
      return;
    }
  } else if (s.clean || s.removed || qos == 0) {
    return;
  }
  hold(s, m, qos, retainFlag);
}

bool EndInflight(Session& s, uint16_t id, uint8_t qos) {
  auto it = s.inflight.find(id);
  // An answer of the wrong kind, such as PUBACK for a QoS 2 entry, leaves the entry in flight.
  if (it == s.inflight.end() || it->second.qos != qos) return false;
  s.inflightBytes -= HeldBytes(*it->second.message);
  s.inflight.erase(it);
  fillWindow(s);
  return true;
}

void ReleaseInflight(Session& s, Client& from, uint16_t id) {
  auto it = s.inflight.find(id);
  // An identifier not in flight still gets its PUBREL, so the client can finish the exchange; no
  // entry changes.
  if (it == s.inflight.end() || it->second.qos != 2 || s.client.get() != &from) {
    from.Send([id](std::string& out) { EncodeAck(out, PUBREL, id); });
    return;
  }
  auto& e = it->second;
  e.status = 1;
  e.timestamp = Clock::now();
  resend(*s.client, id, e);
}

void ResumeSession(Session& s) {
  std::vector<std::pair<uint16_t, InflightElem*>> pending;
  pending.reserve(s.inflight.size());
  for (auto& [id, e] : s.inflight) pending.emplace_back(id, &e);
  // The map has no order of its own, so seq restores the one of the first sending.
  std::sort(pending.begin(), pending.end(), [](auto& a, auto& b) { return a.second->seq < b.second->seq; });
  auto now = Clock::now();
  for (auto& [id, e] : pending) {
    resend(*s.client, id, *e);
    e->timestamp = now;
  }
  if (!pending.empty()) s.client->ArmRetry();
  fillWindow(s);
  if (!s.awaitingRel.empty()) s.client->ArmAwaitRel();
}

std::optional<Clock::duration> RetryInflight(Session& s, Clock::time_point now) {
  std::optional<Clock::duration> next;
  for (auto& [id, e] : s.inflight) {
    auto age = now - e.timestamp;
    if (age >= kRetryInterval) {
      // A copy still waiting in the output is not sent again behind itself.
      if (s.client->Written(e.sentUpTo)) resend(*s.client, id, e);
      // Renewed even when the last copy is still unwritten, so the entry is looked at again a full
      // interval later.
      e.timestamp = now;
    } else if (!next) {
      next = kRetryInterval - age;
    }
  }
  // Here each entry was due and has just been renewed; nullopt is left for an empty window.
  if (!next && !s.inflight.empty()) next = kRetryInterval;
  return next;
}

// The smallest remainder wins: identifiers aged 5 and 12 seconds leave 15 and 8, so 8 seconds is
// returned.
std::optional<Clock::duration> ExpireAwaitingRel(Session& s, Clock::time_point now) {
  std::optional<Clock::duration> next;
  for (auto it = s.awaitingRel.begin(); it != s.awaitingRel.end();) {
    auto age = now - it->second;
    if (age >= kAwaitRelTimeout) {
      LOG_WARN("Dropped qos2 packet for await_rel_timeout", s.id, it->first);
      it = s.awaitingRel.erase(it);
    } else {
      auto left = kAwaitRelTimeout - age;
      if (!next || left < *next) next = left;
      ++it;
    }
  }
  return next;
}

void ClearSession(Session& s) {
  s.queue.Clear();
  s.inflight.clear();
  s.inflightBytes = 0;
  s.awaitingRel.clear();
  RecountHeld(s);
}

// Replaces the session's old share with the new one: 300 bytes queued and 200 in flight count as
// 500 while offline, and go back to 0 once a client attaches.
void RecountHeld(Session& s) {
  if (!s.budget) return;
  const bool offlinePersistent = !s.client && !s.clean && !s.removed;
  const size_t now = offlinePersistent ? s.queue.Bytes() + s.inflightBytes : 0;
  s.budget->Change(s.budgeted, now);
  s.budgeted = now;
}

bool DropOldestHeld(Session& s) {
  auto oldest = s.inflight.end();
  for (auto it = s.inflight.begin(); it != s.inflight.end(); ++it) {
    if (oldest == s.inflight.end() || it->second.seq < oldest->second.seq) oldest = it;
  }
  if (oldest != s.inflight.end()) {
    s.inflightBytes -= HeldBytes(*oldest->second.message);
    s.inflight.erase(oldest);
  } else if (!s.queue.Empty()) {
    s.queue.PopFront();
  } else {
    return false;
  }
  // Trimming loops watch the budget and this session's share, so both must shrink with each drop.
  RecountHeld(s);
  return true;
}

std::vector<std::string> SessionTopics(const Session& s) {
  std::vector<std::string> topics;
  topics.reserve(s.subscriptions.size());
  // The stored topic is listed, not the map key, so a shared filter appears without its prefix.
  for (const auto& [filter, sub] : s.subscriptions) topics.push_back(sub.topic);
  return topics;
}

}  // namespace broker
