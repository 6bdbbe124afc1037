#include "mqtt/publish.h"

#include "logger/logger.h"
#include "msg/secret_mask.h"

namespace mqtt {

void PublishMsg(const std::string& topic, const std::string& payload) {
  LOG_DEBUG("Mqtt publish request", topic, msg::ForLog(topic, payload));
  ChanPublish.Push({topic, payload});
}

}  // namespace mqtt
