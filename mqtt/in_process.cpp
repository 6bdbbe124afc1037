#include "mqtt/in_process.h"

#include <atomic>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <chrono>
#include <iterator>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "logger/limit_episode.h"
#include "logger/logger.h"
#include "mqtt/inbound.h"
#include "mqtt/publish.h"
#include "mqttBroker/vesk-zr56/broker/broker.h"
#include "mqttBroker/vesk-zr56/broker/client.h"
#include "mqttBroker/vesk-zr56/broker/client_local.h"
#include "mqttBroker/vesk-zr56/broker/server.h"

namespace mqtt {
namespace {

constexpr uint8_t kQos = 2;
// As the network client's shortest retry.
constexpr auto kReattachDelay = std::chrono::seconds(1);

broker::Server* server = nullptr;  // set once before the first attach
std::atomic<bool> connected{false};

void attach();

// Publications of "dm" need no QoS 2 exchange of their own: nothing between
// the service and the broker can lose or repeat them. Receivers get them at
// QoS 2 (or what they were granted), as from any client.
bool publishToBroker(const std::string& topic, const std::string& payload) {
  if (!connected.load(std::memory_order_acquire)) return false;
  auto message = std::make_shared<broker::Message>();
  message->topic = topic;
  message->payload = payload;
  message->qos = kQos;
  broker::PublishMessage(server->broker(), message);
  return true;
}

// Publishers whose share of the dispatcher's backlog is full, held back (not
// read) until it eases. The lock spans the hand-over and the hold, so the
// release can never come before the hold it ends.
struct HeldPublishers {
  std::mutex mu;
  std::unordered_map<uint64_t, std::weak_ptr<broker::Client>> clients;  // by serial, guarded by mu
  logger::LimitEpisode episode;
};
HeldPublishers& held = *new HeldPublishers;  // never destroyed: the broker's threads may use it to the end

void onMessage(std::string topic, std::string payload, const std::shared_ptr<broker::Client>& from) {
  std::lock_guard lock(held.mu);
  Publisher publisher;
  if (from) publisher = {from->info.clientId, from->info.login};
  auto pushed =
      PushInbound(from ? from->serial : kUnknownSource, std::move(topic), std::move(payload), std::move(publisher));
  if (pushed.sourceFull && from) {
    held.clients[from->serial] = from;
    from->HoldReading();
    uint64_t previous = 0;
    if (held.episode.Bite(&previous))
      LOG_WARN("Mqtt client publishes faster than it is served, its reading is held back", from->info.clientId,
               previous);
  }
  if (pushed.backlogFull) server->broker().readPause.Pause();
}

void onSourceDown(uint64_t source) {
  std::weak_ptr<broker::Client> client;
  {
    std::lock_guard lock(held.mu);
    auto it = held.clients.find(source);
    if (it == held.clients.end()) return;
    client = std::move(it->second);
    held.clients.erase(it);
  }
  if (auto c = client.lock()) c->ReleaseHold();
}

void onSubscribed() {
  connected = true;
  connected.notify_all();
}

void onClosed() {
  connected = false;
  LOG_DEBUG("Mqtt connection lost", "in-process client closed");
  auto timer = std::make_shared<boost::asio::steady_timer>(server->io(), kReattachDelay);
  timer->async_wait([timer](const boost::system::error_code& ec) {
    if (ec) return;
    LOG_INFO("Mqtt reconnected, subscribing again");
    attach();
  });
}

void attach() {
  broker::LocalClient::Peer peer{onMessage, onSubscribed, onClosed};
  auto client =
      std::make_shared<broker::LocalClient>(server->broker(), boost::asio::make_strand(server->io()), std::move(peer));
  client->Run();
  std::string packets;
  broker::EncodeConnect(packets, "dm", true, 0);
  broker::EncodeSubscribe(packets, 1, std::vector<std::string>(std::begin(kSubscriptions), std::end(kSubscriptions)),
                          kQos);
  client->SendPackets(std::move(packets));
}

}  // namespace

void SetupInProcess(const MQTTModule& m, broker::Server& s) {
  LOG_DEBUG("MQTT module v0.0", "in-process");
  server = &s;
  StartDispatcher(m.MQTTEventCallback, {[] { server->broker().readPause.Resume(); }, onSourceDown});
  attach();
  connected.wait(false);
  RouteToSink(publishToBroker);
  LOG_INFO("Mqtt client subscribed");
}

}  // namespace mqtt
