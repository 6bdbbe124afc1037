/*
 * Sends a publication straight to the registered sink on the caller's thread or, while none is
 * set, onto ChanPublish. RouteToSink switches the route and empties the queue into the new sink.
 * The route and the disabled flag are atomics, so publishers read them without a lock.
 */
#include "mqtt/publish.h"

#include <atomic>

#include "logger/logger.h"
#include "logger/secret_filter.h"

namespace mqtt {
namespace {
std::atomic<bool> publishingDisabled{false};
std::atomic<PublishSink> publishSink{nullptr};
}  // namespace

void DisablePublishing() { publishingDisabled = true; }

void RouteToSink(PublishSink sink) {
  // Stored before the draining, so publishers that load the sink from here on bypass the queue.
  publishSink.store(sink, std::memory_order_release);
  // What was queued before the client attached goes first, in its order.
  if (sink)
    while (auto early = ChanPublish.TryPop()) sink(early->topic, early->payload);
}

void PublishMsg(const std::string& topic, const std::string& payload) {
  if (topic.size() > kMaxTopicBytes) {
    LOG_WARN("Mqtt publish refused, topic longer than", kMaxTopicBytes, "bytes:", topic.size());
    return;
  }
  LOG_DEBUG("Mqtt publish request", topic, logger::ForLog(topic, payload));
  if (publishingDisabled) return;
  if (PublishSink sink = publishSink.load(std::memory_order_acquire)) {
    if (!sink(topic, payload)) LOG_DEBUG("Mqtt publish error", topic, "client not connected");
    return;
  }
  ChanPublish.Push({topic, payload});
}

}  // namespace mqtt
