// The publish queue of the service's MQTT client.
#pragma once

#include <string>

#include "platform/bounded_queue.h"

namespace mqtt {

struct Publication {
  std::string topic;
  std::string payload;
};

// Filled by every publisher, drained by the client's publish task; a
// publisher waits while 50 publications are pending.
inline platform::BoundedQueue<Publication> ChanPublish{50};

// Queues one publication (QoS 2, not retained).
void PublishMsg(const std::string& topic, const std::string& payload);

// Without a client nothing drains the queue: publications are dropped
// instead of blocking their producer (and the mixer state) for good.
void DisablePublishing();

}  // namespace mqtt
