// The one hand-over between the client's receiving side (a broker I/O
// thread, or the network library's thread) and the dispatcher task, which
// handles app messages one at a time under the mixer-state lock, serving the
// sources in turn (inbound_queue.h). The receiving side never waits here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "mqtt/inbound_queue.h"

namespace mqtt {

using MessageCallback =
    std::function<void(const std::string& topic, const std::string& payload, const Publisher& from)>;

// One source's share of the backlog before it is asked to hold back: room
// for a burst of an app's changes, and a source that floods holds little.
inline constexpr InboundQueue::Bound kInboundPerSource{100, 1024 * 1024};

// The whole backlog before the receiving side is asked to hold every source
// back; it may resume once the backlog is down to a quarter of both.
inline constexpr InboundQueue::Bound kInboundHighWater{1000, 16 * 1024 * 1024};

struct DrainHooks {
  // The whole backlog is down to a quarter of kInboundHighWater.
  std::function<void()> backlogDown;
  // A source that Push reported full is down to half its share.
  std::function<void(uint64_t source)> sourceDown;
};

// Starts the dispatcher task (once). The hooks run on that task, after a message.
void StartDispatcher(MessageCallback callback, DrainHooks hooks = {});

// Refuses (message untouched) at the high-water mark: for a receiver that can
// have the message offered again later. Its messages share one line.
bool OfferInbound(std::string& topic, std::string& payload);

struct PushResult {
  bool sourceFull = false;   // the source just reached its share: hold it until sourceDown
  bool backlogFull = false;  // the whole backlog is at the high-water mark: hold all until backlogDown
};

// Always takes the message.
PushResult PushInbound(uint64_t source, std::string topic, std::string payload, Publisher from = {});

}  // namespace mqtt
