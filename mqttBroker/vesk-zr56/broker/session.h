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

#include "mqttBroker/vesk-zr56/broker/held_budget.h"
#include "mqttBroker/vesk-zr56/broker/message.h"
#include "mqttBroker/vesk-zr56/broker/session_queue.h"

namespace broker {

class Client;
using Clock = std::chrono::steady_clock;

// In-flight messages are sent again after this long without an answer, and a
// received QoS 2 identifier waits this long at most for its PUBREL.
constexpr auto kRetryInterval = std::chrono::seconds(20);
constexpr auto kAwaitRelTimeout = std::chrono::seconds(20);
// A receiver's window: QoS 1 and 2 messages sent and not answered yet. The
// rest wait in its session's queue, so a client that stops answering holds
// the broker's memory only this far. A message alone always fits.
constexpr size_t kMaxInflightMessages = 100;
constexpr size_t kMaxInflightBytes = 1024 * 1024;
// Messages a session holds back: waiting for the window, or for an offline
// persistent session's client. Room enough for a scene recall's echoes to a
// slow app; past it the oldest go.
constexpr size_t kMaxQueuedMessages = 10000;
constexpr size_t kMaxQueuedBytes = 4 * 1024 * 1024;
// Persistent sessions kept while their clients are away; past this the one
// offline longest expires.
constexpr size_t kMaxOfflineSessions = 32;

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
  // The client's output position just past the last copy sent: a retry sends
  // again only once that copy has left, never a second one behind it.
  uint64_t sentUpTo = 0;
};

struct Session {
  Session(std::string id, bool clean, HeldBudget* budget = nullptr) : id(std::move(id)), clean(clean), budget(budget) {}

  const std::string id;
  const bool clean;
  HeldBudget* const budget;  // the broker's, for the bytes held while offline; none in some tests
  // The user whose client made the session; with logins on, only that user's
  // clients may take the ID.
  std::optional<std::string> owner;  // set before the session is reachable

  std::mutex mu;                                             // guards everything below
  std::shared_ptr<Client> client;                            // the attached connection, if any
  bool removed = false;                                      // dropped from the broker; takes no new subscriptions
  std::map<std::string, SessionSubscription> subscriptions;  // by the filter as sent
  std::unordered_map<uint16_t, InflightElem> inflight;
  size_t inflightBytes = 0;
  std::unordered_map<uint16_t, Clock::time_point> awaitingRel;
  SessionQueue queue{kMaxQueuedMessages, kMaxQueuedBytes};
  Clock::time_point offlineSince;  // persistent sessions: when the client went
  uint16_t lastPacketId = 0;
  uint64_t nextSeq = 0;
  size_t budgeted = 0;  // this session's share in budget
};

// Sends the message to the session's client at the given QoS, or keeps it
// for later when its window is full or a persistent session has no client
// (QoS 0 is not kept). A client that takes messages as they are gets it so,
// with the publisher (from) when known.
void Deliver(Session& session, const MessagePtr& message, uint8_t qos, bool retainFlag,
             const std::shared_ptr<Client>& from = nullptr);

// With session.mu held: the client answered an in-flight message (PUBACK for
// QoS 1, PUBCOMP for QoS 2); its place in the window goes to the next queued
// one. False when no such message is in flight.
bool EndInflight(Session& session, uint16_t packetId, uint8_t qos);

// With session.mu held: PUBREC from a client; answers PUBREL.
void ReleaseInflight(Session& session, Client& from, uint16_t packetId);

// With session.mu held and the new client attached: resend the unanswered
// in-flight messages in their first order, then as many queued ones as the
// window takes.
void ResumeSession(Session& session);

// With session.mu held: the session ends; what it holds goes.
void ClearSession(Session& session);

// With session.mu held, after the session's held messages or its state
// changed: what it holds counts in its budget while it is an offline
// persistent session, and not otherwise.
void RecountHeld(Session& session);

// With session.mu held: drops the oldest message the session holds, the
// oldest in flight before any queued one. False when it holds none.
bool DropOldestHeld(Session& session);

// With session.mu held: the in-flight retry pass. Sends again what waited
// kRetryInterval or longer; returns the time until the next entry is due.
std::optional<Clock::duration> RetryInflight(Session& session, Clock::time_point now);

// With session.mu held: drops awaiting-release identifiers kAwaitRelTimeout
// old or older; returns the time until the next one expires.
std::optional<Clock::duration> ExpireAwaitingRel(Session& session, Clock::time_point now);

// With session.mu held: the filters as the client list shows them.
std::vector<std::string> SessionTopics(const Session& session);

}  // namespace broker
