#include "mqtt/publish.h"

#include "logger/logger.h"
#include "logger/secret_filter.h"

#include <atomic>

namespace mqtt {
namespace {
std::atomic<bool> publishingDisabled{false};
}  // namespace

void DisablePublishing() { publishingDisabled = true; }

void PublishMsg(const std::string& topic, const std::string& payload) {
  LOG_DEBUG("Mqtt publish request", topic, logger::ForLog(topic, payload));
  if (publishingDisabled) return;
  ChanPublish.Push({topic, payload});
}

}  // namespace mqtt
