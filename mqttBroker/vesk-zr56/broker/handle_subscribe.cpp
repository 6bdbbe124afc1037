// SUBSCRIBE: record each filter, answer SUBACK, tell the hook, then send the
// retained messages the new filters match.
#include "logger/logger.h"
#include "mqttBroker/vesk-zr56/broker/broker.h"
#include "mqttBroker/vesk-zr56/broker/client.h"
#include "mqttBroker/vesk-zr56/broker/handle.h"
#include "mqttBroker/vesk-zr56/broker/shared_filter.h"
#include "mqttBroker/vesk-zr56/broker/topic.h"
#include "mqttBroker/vesk-zr56/broker/topic_depth.h"

namespace broker {
namespace {

// A filter that was accepted, kept for the retained messages. The topic is the filter without its
// share group, because that is what retained topics are matched against.
struct Granted {
  std::string topic;
  uint8_t qos;
};

// Returns the granted QoS, or kSubackFailure for a filter that is refused.
uint8_t subscribeOne(Broker& broker, const Client& client, const Subscription& sub, std::vector<Granted>& granted) {
  if (!TopicDepthAdmitted(broker, client.info.clientId, "subscribe", sub.filter)) return kSubackFailure;
  const std::shared_ptr<Session>& sessionPtr = client.session;
  auto& session = *sessionPtr;
  SessionSubscription record;
  record.topic = sub.filter;
  record.qos = sub.qos;
  // The record holds the bare filter and the group separately, while the session's map stays keyed
  // by the full text the client sent. UNSUBSCRIBE must therefore name the same text to find it.
  if (auto shared = ParseSharedFilter(sub.filter)) {
    record.share = true;
    record.groupName = shared->groupName;
    record.topic = shared->filter;
  } else if (IsSharedPrefix(sub.filter)) {
    LOG_WARN("Invalid shared subscription", session.id, sub.filter);
    return kSubackFailure;
  }
  // Checked after the share group is split off, so the remaining filter has to be valid on its
  // own.
  if (!ValidTopicFilter(record.topic)) {
    LOG_WARN("Invalid topic filter", session.id, sub.filter);
    return kSubackFailure;
  }
  // Rights are also asked for the bare filter: a shared subscription needs the same right as a
  // plain one.
  if (!SubscribeAllowed(client, record.topic)) return kSubackFailure;
  std::lock_guard lock(session.mu);
  // Read under the session's lock. Adding a subscriber for a removed session would leave an entry
  // in broker.subs that no session accounts for.
  if (session.removed) return kSubackFailure;
  auto old = session.subscriptions.find(sub.filter);
  {
    // The lock order is session.mu first, then subsMu, as in HandleUnsubscribe; taking them the
    // other way round elsewhere could deadlock.
    std::unique_lock subsLock(broker.subsMu);
    if (old != session.subscriptions.end() && old->second.topic != record.topic)
      broker.subs.Remove(old->second.topic, &session, old->second.share, old->second.groupName);
    broker.subs.Add(record.topic, Subscriber{sessionPtr, record.qos, record.share, record.groupName});
  }
  // Overwrites the old record, so it has to follow the Remove above, which still reads the old
  // topic and group.
  session.subscriptions[sub.filter] = record;
  granted.push_back({record.topic, record.qos});
  return record.qos;
}

}  // namespace

void HandleSubscribe(Broker& broker, const ClientPtr& client, uint8_t flags, std::string_view body) {
  SubscribePacket packet;
  if (DecodeSubscribe(flags, body, packet) != DecodeError::None) return DropMalformed(broker, client, "subscribe");
  auto& session = *client->session;
  std::vector<uint8_t> codes;
  std::vector<Granted> granted;
  // SUBACK needs one code per filter in the packet's order, so refused filters add a code too.
  // With three filters and the second refused, codes has three entries and granted two.
  for (const auto& sub : packet.subscriptions) codes.push_back(subscribeOne(broker, *client, sub, granted));
  if (broker.debug) LOG_DEBUG("Subscribe", client->info.clientId, packet.subscriptions.size());
  client->Send([&](std::string& out) { EncodeSuback(out, packet.packetId, codes); });
  if (client->Closing()) return;
  if (broker.hooks.ClientSubsCallback) {
    std::vector<std::string> topics;
    {
      // The list is copied under the lock and the hook called after it is released, so a slow hook
      // does not block the session.
      std::lock_guard lock(session.mu);
      topics = SessionTopics(session);
    }
    broker.hooks.ClientSubsCallback(client->info.clientId, client->info.login, topics);
  }
  for (const auto& g : granted) {
    std::vector<MessagePtr> retained;
    {
      std::lock_guard lock(broker.retainMu);
      retained = broker.retained.Match(g.topic);
    }
    // The lower QoS wins: a message retained with QoS 2 goes to a QoS 1 subscription as QoS 1. A
    // message matching two granted filters is delivered once for each.
    for (const auto& m : retained) Deliver(session, m, std::min(m->qos, g.qos), true);
  }
}

}  // namespace broker
