#include "mqttBroker/vesk-zr56/broker/session.h"

#include <algorithm>

#include "logger/logger.h"
#include "mqttBroker/vesk-zr56/broker/client.h"
#include "mqttBroker/vesk-zr56/broker/packet.h"

namespace broker {
namespace {

// Identifiers are chosen per receiving session, skipping those still in flight.
std::optional<uint16_t> allocPacketId(Session& s) {
  for (int tries = 0; tries < 65535; ++tries) {
    s.lastPacketId = s.lastPacketId == 65535 ? 1 : s.lastPacketId + 1;
    if (!s.inflight.contains(s.lastPacketId)) return s.lastPacketId;
  }
  return std::nullopt;
}

void sendNew(Session& s, Client& client, const MessagePtr& m, uint8_t qos, bool retain) {
  if (qos == 0) {
    client.SendDroppable([&](std::string& out) { EncodePublish(out, m->topic, m->payload, 0, 0, false, retain); });
    return;
  }
  auto id = allocPacketId(s);
  if (!id) {
    LOG_WARN("No free packet identifier, message dropped for", s.id, m->topic);
    return;
  }
  s.inflight[*id] = InflightElem{0, m, qos, retain, Clock::now(), s.nextSeq++};
  client.Send([&](std::string& out) { EncodePublish(out, m->topic, m->payload, qos, *id, false, retain); });
  client.ArmRetry();
}

void resend(Client& client, uint16_t id, const InflightElem& e) {
  if (e.status == 0) {
    client.Send([&](std::string& out) {
      EncodePublish(out, e.message->topic, e.message->payload, e.qos, id, true, e.retain);
    });
  } else {
    client.Send([&](std::string& out) { EncodeAck(out, PUBREL, id); });
  }
}

}  // namespace

void Deliver(Session& s, const MessagePtr& m, uint8_t qos, bool retainFlag) {
  std::lock_guard lock(s.mu);
  if (s.client && !s.client->Closing()) {
    sendNew(s, *s.client, m, qos, retainFlag);
    return;
  }
  if (s.clean || s.removed || qos == 0) return;
  if (s.queue.size() >= kMaxQueuedMessages) {
    LOG_WARN("Offline queue full, message dropped for", s.id, m->topic);
    return;
  }
  s.queue.push_back({m, qos, retainFlag});
}

void ResumeSession(Session& s) {
  std::vector<std::pair<uint16_t, InflightElem*>> pending;
  pending.reserve(s.inflight.size());
  for (auto& [id, e] : s.inflight) pending.emplace_back(id, &e);
  std::sort(pending.begin(), pending.end(), [](auto& a, auto& b) { return a.second->seq < b.second->seq; });
  auto now = Clock::now();
  for (auto& [id, e] : pending) {
    resend(*s.client, id, *e);
    e->timestamp = now;
  }
  if (!pending.empty()) s.client->ArmRetry();
  std::vector<QueuedMessage> queued;
  queued.swap(s.queue);
  for (auto& q : queued) sendNew(s, *s.client, q.message, q.qos, q.retain);
  if (!s.awaitingRel.empty()) s.client->ArmAwaitRel();
}

std::optional<Clock::duration> RetryInflight(Session& s, Clock::time_point now) {
  std::optional<Clock::duration> next;
  for (auto& [id, e] : s.inflight) {
    auto age = now - e.timestamp;
    if (age >= kRetryInterval) {
      resend(*s.client, id, e);
      e.timestamp = now;
    } else if (!next) {
      next = kRetryInterval - age;
    }
  }
  if (!next && !s.inflight.empty()) next = kRetryInterval;
  return next;
}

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

std::vector<std::string> SessionTopics(const Session& s) {
  std::vector<std::string> topics;
  topics.reserve(s.subscriptions.size());
  for (const auto& [filter, sub] : s.subscriptions) topics.push_back(sub.topic);
  return topics;
}

}  // namespace broker
