// The gateway's own state, shared by its receive task (requests), its tick
// task (flushes, fades, dumps, heartbeats, meters) and the store change
// observer.
//
// Lock order: Mu is taken inside the mixer-state lock (the observer runs
// under it, and so do requests), never the other way round: nothing waits
// for the mixer-state lock while holding Mu.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "osc/codec.h"
#include "osc/fades.h"
#include "osc/gateway.h"
#include "osc/peer.h"
#include "osc/rate_limit.h"
#include "osc/subscribers.h"
#include "platform/wake_signal.h"

namespace osc {

using Clock = std::chrono::steady_clock;

// Datagrams sent to one peer per tick of kFlushInterval at most: a full
// state at once would be lost on a Wi-Fi link.
inline constexpr int kDatagramsPerTick = 40;
// Replies are packed into bundles of at most this size: no fragments on
// an Ethernet or Wi-Fi path.
inline constexpr size_t kMaxReplyBytes = 1200;
// Datagrams per second and burst per source address, in and out.
inline constexpr double kSourceRate = 400;
inline constexpr double kSourceBurst = 400;
inline constexpr size_t kMaxSources = 256;
inline constexpr size_t kMaxDumps = 16;
// Keys one patterned address may name.
inline constexpr size_t kMaxPatternMatches = 64;

struct Gateway {
  int Fd = -1;
  OscHost Host;
  std::vector<AllowEntry> Allow;
  std::vector<UserEntry> Users;
  Clock::time_point Started = Clock::now();
  std::string BootId;

  std::mutex Mu;
  Subscribers Subs;
  Fades FadeList;
  SourceRates Rates{kSourceRate, kSourceBurst, kMaxSources};
  std::map<Peer, std::deque<Datagram>> Dumps;  // datagrams still to send, paced
  // Wakes the tick task when there is work: a change for a subscriber, a
  // fade, a dump. Idle, the gateway uses no processor time.
  platform::WakeSignal Wake;
};

// Sends as it stands; no lock needed.
void SendDatagram(const Gateway& g, const Peer& to, const Datagram& bytes);

// A reply takes a token of the peer's source (Mu held by the caller); false,
// not sent, when it has none.
bool SendReplyLocked(Gateway& g, const Peer& to, const Message& reply);

// Messages packed into datagrams of at most kMaxReplyBytes (a longer message
// goes alone): one message as it stands, several in bundles. Stops after
// maxDatagrams; consumed gets how many messages went in.
std::vector<Datagram> PackDatagrams(const std::vector<SharedBytes>& messages, size_t maxDatagrams = SIZE_MAX,
                                    size_t* consumed = nullptr);

// A change or command into the input path as client "osc", for the user
// the source maps to; the mixer-state lock is held.
void SubmitHeld(const std::optional<std::string>& login, const std::string& type, const std::string& address,
                const std::string& text);

// The message a subscriber, a query or a dump gets for a key, under the
// address it asked by (tables read: mixer-state lock held).
Datagram ValueMessage(const std::string& address, const std::string& dataKey, const std::string& value);

int64_t UptimeSeconds(const Gateway& g);

}  // namespace osc
