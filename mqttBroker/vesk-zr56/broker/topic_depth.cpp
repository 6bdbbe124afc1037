#include "mqttBroker/vesk-zr56/broker/topic_depth.h"

#include <algorithm>

#include "logger/logger.h"
#include "mqttBroker/vesk-zr56/broker/broker.h"
#include "mqttBroker/vesk-zr56/broker/topic.h"

namespace broker {

bool TopicDepthAdmitted(Broker& broker, const std::string& clientId, std::string_view what, std::string_view topic) {
  if (WithinLevelLimit(topic)) return true;
  if (uint64_t before = 0; broker.deepTopics.Bite(&before)) {
    // The topic's start only: the whole one may be as long as a packet.
    const auto levels = std::count(topic.begin(), topic.end(), '/') + 1;
    LOG_WARN("Topic of more than", kMaxTopicLevels, "levels refused:", what, clientId, levels, "levels,",
             std::string(topic.substr(0, 64)), "refused in the episode before:", before);
  }
  return false;
}

}  // namespace broker
