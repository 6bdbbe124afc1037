// The publish path of the service's MQTT client.
#pragma once

#include <cstddef>
#include <string>

#include "platform/bounded_queue.h"

namespace mqtt {

// MQTT encodes a topic's length in 16 bits.
inline constexpr size_t kMaxTopicBytes = 65535;

struct Publication {
  std::string topic;
  std::string payload;
};

// With the network client: filled by every publisher, drained by the
// client's publish task; a publisher waits while 50 publications are pending.
inline platform::BoundedQueue<Publication> ChanPublish{50};

// Publishes one message (QoS 2, not retained) as the client "dm"; a topic
// longer than kMaxTopicBytes is refused with a log line. With the
// in-process client it enters the broker's routing on the caller's thread and
// never waits; with the network client it is queued on ChanPublish.
void PublishMsg(const std::string& topic, const std::string& payload);

// Without a client nothing drains the queue: publications are dropped
// instead of blocking their producer (and the mixer state) for good.
void DisablePublishing();

// The in-process client takes every later publication; false from the sink
// means it was not sent (the client is not attached at the moment). A null
// sink queues on ChanPublish again.
using PublishSink = bool (*)(const std::string& topic, const std::string& payload);
void RouteToSink(PublishSink sink);

}  // namespace mqtt
