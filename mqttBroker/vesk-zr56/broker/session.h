// A client's session: its subscriptions and its QoS 1/2 state. It outlives
// the connection when the client asked for a persistent session, so
// messages for an offline client wait here until it comes back.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "mqttBroker/vesk-zr56/broker/message.h"

namespace broker {

class Client;
using Clock = std::chrono::steady_clock;

// In-flight messages are sent again after this long without an answer, and a
// received QoS 2 identifier waits this long at most for its PUBREL.
constexpr auto kRetryInterval = std::chrono::seconds(20);
constexpr auto kAwaitRelTimeout = std::chrono::seconds(20);
// Messages kept for an offline persistent session; more are dropped.
constexpr size_t kMaxQueuedMessages = 10000;

struct SessionSubscription {
  std::string topic;  // the filter without a shared prefix
  uint8_t qos = 0;    // as granted
  bool share = false;
  std::string groupName;
};

struct InflightElem {
  uint8_t status = 0;  // 0 waiting for PUBACK or PUBREC, 1 PUBREC received
  MessagePtr message;
  uint8_t qos = 0;
  bool retain = false;  // retain flag as sent to this client
  Clock::time_point timestamp;
  uint64_t seq = 0;  // sending order, kept for resends after a reconnect
};

struct QueuedMessage {
  MessagePtr message;
  uint8_t qos = 0;
  bool retain = false;
};

struct Session {
  Session(std::string id, bool clean) : id(std::move(id)), clean(clean) {}

  const std::string id;
  const bool clean;

  std::mutex mu;  // guards everything below
  std::shared_ptr<Client> client;  // the attached connection, if any
  bool removed = false;            // dropped from the broker; takes no new subscriptions
  std::map<std::string, SessionSubscription> subscriptions;  // by the filter as sent
  std::unordered_map<uint16_t, InflightElem> inflight;
  std::unordered_map<uint16_t, Clock::time_point> awaitingRel;
  std::vector<QueuedMessage> queue;  // a vector: an empty deque still allocates
  uint16_t lastPacketId = 0;
  uint64_t nextSeq = 0;
};

// Sends the message to the session's client at the given QoS, or keeps it
// for later when a persistent session has no client (QoS 0 is dropped then).
void Deliver(Session& session, const MessagePtr& message, uint8_t qos, bool retainFlag);

// With session.mu held and the new client attached: resend the unanswered
// in-flight messages in their first order, then the queued ones.
void ResumeSession(Session& session);

// With session.mu held: the in-flight retry pass. Sends again what waited
// kRetryInterval or longer; returns the time until the next entry is due.
std::optional<Clock::duration> RetryInflight(Session& session, Clock::time_point now);

// With session.mu held: drops awaiting-release identifiers kAwaitRelTimeout
// old or older; returns the time until the next one expires.
std::optional<Clock::duration> ExpireAwaitingRel(Session& session, Clock::time_point now);

// With session.mu held: the filters as the client list shows them.
std::vector<std::string> SessionTopics(const Session& session);

}  // namespace broker
