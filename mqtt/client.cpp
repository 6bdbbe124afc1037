#include "mqtt/client.h"

#include <MQTTAsync.h>

#include <cstdlib>
#include <future>
#include <thread>

#include "logger/event_guard.h"
#include "logger/logger.h"
#include "logger/secret_filter.h"
#include "mqtt/inbound.h"
#include "mqtt/no_delay.h"
#include "mqtt/publish.h"
#include "platform/bounded_queue.h"

// Written on the library's C interface: every hand-over between its threads
// and ours goes through our own promises, with no reference counts shared
// across the library boundary.
namespace mqtt {
namespace {

constexpr int kQos = 2;

// Outcome of one asynchronous call, reported by the library's thread.
struct Completion {
  std::promise<std::string> failure;  // empty text: success

  static void onSuccess(void* context, MQTTAsync_successData*) {
    static_cast<Completion*>(context)->failure.set_value("");
  }
  static void onFailure(void* context, MQTTAsync_failureData* data) {
    std::string why = data && data->message ? data->message : "code " + std::to_string(data ? data->code : -1);
    static_cast<Completion*>(context)->failure.set_value(why);
  }
};

// The library holds its own lock while it calls here, and the publish task
// needs that lock to send: waiting here for the dispatcher would stall both
// for good. So the message only changes hands; when the dispatcher's backlog
// is full it is handed back, and the library offers it again.
int onMessage(void*, char* topic, int topicLen, MQTTAsync_message* message) {
  std::string t = topicLen > 0 ? std::string(topic, topicLen) : std::string(topic);
  std::string payload(static_cast<const char*>(message->payload), message->payloadlen);
  if (!OfferInbound(t, payload)) return 0;
  MQTTAsync_freeMessage(&message);
  MQTTAsync_free(topic);
  return 1;
}

std::string errorText(int rc) {
  const char* text = MQTTAsync_strerror(rc);
  return text ? text : "error " + std::to_string(rc);
}

void onConnectionLost(void*, char* cause) { LOG_DEBUG("Mqtt connection lost", cause ? cause : ""); }

// Blocks until the library reports the outcome; returns the failure text.
template <typename Call>
std::string await(Call call) {
  Completion done;
  MQTTAsync_responseOptions response = MQTTAsync_responseOptions_initializer;
  response.onSuccess = Completion::onSuccess;
  response.onFailure = Completion::onFailure;
  response.context = &done;
  int rc = call(response);
  if (rc != MQTTASYNC_SUCCESS) return errorText(rc);
  return done.failure.get_future().get();
}

// The session is clean, so every (re)connection must subscribe again or the
// service would stay deaf to the apps after a broker hiccup.
void subscribeAll(MQTTAsync client, bool waitForEach) {
  for (const char* filter : kSubscriptions) {
    std::string failure;
    if (waitForEach) {
      failure = await([&](MQTTAsync_responseOptions& r) { return MQTTAsync_subscribe(client, filter, kQos, &r); });
    } else {
      int rc = MQTTAsync_subscribe(client, filter, kQos, nullptr);
      if (rc != MQTTASYNC_SUCCESS) failure = errorText(rc);
    }
    if (!failure.empty()) LOG_DEBUG("Subscribe", filter, failure);
  }
}

// The broker's port, for finding the connection's socket after each (re)connect.
uint16_t brokerPort = 0;

void onReconnected(void* context, char*) {
  DisableNagleTowards(brokerPort);
  LOG_INFO("Mqtt reconnected, subscribing again");
  subscribeAll(static_cast<MQTTAsync>(context), false);
}

[[noreturn]] void publishTask(MQTTAsync client) {
  for (;;) {
    Publication p = ChanPublish.Pop();
    logger::HandleOneEvent("Mqtt publish task", p.topic, [&] {
      LOG_DEBUG("Mqtt publish", p.topic, logger::ForLog(p.topic, p.payload));
      int rc = MQTTAsync_send(client, p.topic.c_str(), static_cast<int>(p.payload.size()), p.payload.data(), kQos, 0,
                              nullptr);
      if (rc != MQTTASYNC_SUCCESS) LOG_DEBUG("Mqtt publish error", p.topic, errorText(rc));
    });
  }
}

uint16_t portOf(const std::string& hostPort) {
  auto colon = hostPort.rfind(':');
  return colon == std::string::npos ? 1883 : static_cast<uint16_t>(std::atoi(hostPort.c_str() + colon + 1));
}

[[noreturn]] void connectFailed(const std::string& why) {
  logger::StdLog("Mqtt connect error: " + why);
  // Other tasks are running: end without running static destructors under them.
  std::_Exit(1);
}

}  // namespace

void Setup(const MQTTModule& m) {
  LOG_DEBUG("MQTT module v0.0");
  // The client lives for the life of the process, as does the connection.
  StartDispatcher(m.MQTTEventCallback);
  MQTTAsync client = nullptr;
  MQTTAsync_createOptions create = MQTTAsync_createOptions_initializer;
  create.MQTTVersion = MQTTVERSION_3_1_1;
  std::string uri = "tcp://" + m.MQTTurl;
  int rc = MQTTAsync_createWithOptions(&client, uri.c_str(), "dm", MQTTCLIENT_PERSISTENCE_NONE, nullptr, &create);
  if (rc != MQTTASYNC_SUCCESS) connectFailed(errorText(rc));
  MQTTAsync_setCallbacks(client, nullptr, onConnectionLost, onMessage, nullptr);

  std::string failure = await([&](MQTTAsync_responseOptions& r) {
    MQTTAsync_connectOptions opts = MQTTAsync_connectOptions_initializer;
    opts.MQTTVersion = MQTTVERSION_3_1_1;
    opts.cleansession = 1;
    opts.keepAliveInterval = 30;
    opts.connectTimeout = 30;
    opts.automaticReconnect = 1;
    opts.minRetryInterval = 1;
    opts.maxRetryInterval = 600;
    // Echoes of a burst of changes must not be refused for lack of in-flight slots.
    opts.maxInflight = 65535;
    opts.onSuccess = r.onSuccess;
    opts.onFailure = r.onFailure;
    opts.context = r.context;
    return MQTTAsync_connect(client, &opts);
  });
  if (!failure.empty()) connectFailed(failure);
  brokerPort = portOf(m.MQTTurl);
  DisableNagleTowards(brokerPort);
  subscribeAll(client, true);
  LOG_INFO("Mqtt client subscribed");
  MQTTAsync_setConnected(client, client, onReconnected);
  publishTask(client);
}

}  // namespace mqtt
