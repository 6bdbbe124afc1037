// Routing of one message to its subscribers. Each receiver gets it at the
// lower of the published and the granted QoS, under an identifier of its own;
// one that takes messages as they are learns who published it.
#include <algorithm>

#include "logger/logger.h"
#include "mqttBroker/vesk-zr56/broker/broker.h"
#include "mqttBroker/vesk-zr56/broker/packet.h"
#include "platform/wall_clock.h"

namespace broker {

Broker::Broker(Hooks h, bool d, size_t maxPacket, size_t maxHeld)
    : hooks(std::move(h)),
      debug(d),
      maxPacketSize(maxPacket),
      heldBudget(maxHeld),
      rng(static_cast<uint32_t>(platform::WallClockNow().time_since_epoch().count())) {}

void PublishMessage(Broker& broker, const MessagePtr& message, const std::shared_ptr<Client>& from) {
  // Only the service's own publications can get here that long: a client's
  // arrive decoded from a packet.
  if (!PublishEncodable(message->topic, message->payload.size())) {
    LOG_ERROR("Message too long for MQTT, not published", message->topic.substr(0, 200), message->topic.size(),
              message->payload.size());
    return;
  }
  if (message->retain) {
    std::lock_guard lock(broker.retainMu);
    broker.retained.Set(message);
  }
  // Reused per thread: routing allocates nothing once the vectors have grown.
  thread_local Matches matches;
  {
    std::shared_lock lock(broker.subsMu);
    broker.subs.Match(message->topic, matches);
  }
  for (const auto& s : matches.plain) Deliver(*s.session, message, std::min(message->qos, s.qos), false, from);
  if (!matches.shared.empty()) {
    // One receiver among all matching shared subscriptions.
    size_t pick;
    {
      std::lock_guard lock(broker.rngMu);
      pick = std::uniform_int_distribution<size_t>(0, matches.shared.size() - 1)(broker.rng);
    }
    const auto& s = matches.shared[pick];
    Deliver(*s.session, message, std::min(message->qos, s.qos), false, from);
  }
  matches.plain.clear();
  matches.shared.clear();
  if (broker.heldBudget.Over()) TrimHeldMessages(broker);
}

}  // namespace broker
