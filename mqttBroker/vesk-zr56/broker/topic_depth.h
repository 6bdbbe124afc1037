// The door for deep topics: a filter, topic or will topic of more than
// kMaxTopicLevels levels is refused before it reaches any tree.
#pragma once

#include <string>
#include <string_view>

namespace broker {

struct Broker;

// False for a topic or filter too deep to take; the refusals are logged once
// per episode. what names the field ("subscribe", "publish", ...).
bool TopicDepthAdmitted(Broker& broker, const std::string& clientId, std::string_view what, std::string_view topic);

}  // namespace broker
