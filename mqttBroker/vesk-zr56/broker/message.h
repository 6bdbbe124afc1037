// An application message as the broker routes it: shared by every receiver.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace broker {

struct Message {
  std::string topic;
  std::string payload;
  uint8_t qos = 0;
  bool retain = false;
};

using MessagePtr = std::shared_ptr<const Message>;

}  // namespace broker
