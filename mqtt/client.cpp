#include "mqtt/client.h"

#include <mqtt/async_client.h>

#include <chrono>
#include <cstdlib>

#include "logger/logger.h"
#include "mqtt/publish.h"
#include "msg/secret_mask.h"

namespace mqtt {
namespace {

constexpr int kQos = 2;

connect_options connectOptions() {
  auto opts = connect_options_builder()
                  .clean_session(true)
                  .keep_alive_interval(std::chrono::seconds(30))
                  .connect_timeout(std::chrono::seconds(30))
                  .automatic_reconnect(std::chrono::seconds(1), std::chrono::minutes(10))
                  .finalize();
  // Echoes of a burst of changes must not be refused for lack of in-flight slots.
  opts.set_max_inflight(65535);
  return opts;
}

// The session is clean, so every (re)connection must subscribe again or the
// service would stay deaf to the apps after a broker hiccup.
void subscribeAll(async_client& client, bool waitForEach) {
  for (const char* filter : kSubscriptions) {
    try {
      auto token = client.subscribe(filter, kQos);
      if (waitForEach) token->wait();
    } catch (const exception& e) {
      LOG_DEBUG("Subscribe", filter, e.what());
    }
  }
}

[[noreturn]] void publishTask(async_client& client) {
  for (;;) {
    Publication p = ChanPublish.Pop();
    LOG_DEBUG("Mqtt publish", p.topic, msg::ForLog(p.topic, p.payload));
    try {
      client.publish(p.topic, p.payload.data(), p.payload.size(), kQos, false);
    } catch (const exception& e) {
      LOG_DEBUG("Mqtt publish error", p.topic, e.what());
    }
  }
}

}  // namespace

void Setup(const MQTTModule& m) {
  LOG_DEBUG("MQTT module v0.0");
  // Lives for the life of the process, as does the connection.
  static async_client client("tcp://" + m.MQTTurl, "dm", create_options(MQTTVERSION_3_1_1));
  auto callback = m.MQTTEventCallback;
  client.set_message_callback([callback](const_message_ptr message) {
    if (callback) callback(message->get_topic(), message->to_string());
  });
  try {
    client.connect(connectOptions())->wait();
  } catch (const exception& e) {
    logger::StdLog(std::string("Mqtt connect error: ") + e.what());
    std::exit(1);
  }
  subscribeAll(client, true);
  LOG_INFO("Mqtt client subscribed");
  client.set_connected_handler([](const std::string&) {
    LOG_INFO("Mqtt reconnected, subscribing again");
    subscribeAll(client, false);
  });
  publishTask(client);
}

}  // namespace mqtt
