/*
 * Answers an app's request to get or revoke a remembered login. A request on another client's
 * topic, or without a usable ResponseTopic, ends with a log line and no reply. Past those two
 * checks each branch fills the same reply object, with a token, a revoke result or an error, and
 * it is published once at the end.
 */
#include "msg/device_token_request.h"

#include <nlohmann/json.hpp>
#include <string>

#include "logger/limit_episode.h"
#include "logger/logger.h"
#include "mqtt/publish.h"
#include "mqttBroker/start.h"
#include "mqttBroker/vesk-zr56/broker/device_tokens.h"
#include "msg/segments.h"

namespace msg {
namespace {

// One episode for all clients together, so refusals from several of them share a log line.
logger::LimitEpisode refusedTokenRequests;

void refuseTokenRequest(const std::string& why, const UiEvent& event, const EventUser& user) {
  if (uint64_t before = 0; refusedTokenRequests.Bite(&before))
    LOG_WARN("Device token request refused,", why, event.Topic, user.ClientId, user.Login.value_or("(no login)"),
             "refused in the episode before:", before);
}

// One level, so a subscription to the sender's own replies is all that
// receives it (the broker refuses filters that reach other clients' replies).
bool oneTopicLevel(const std::string& text) {
  // "t1" passes; "a/b", "#" and an empty text do not.
  return !text.empty() && text.size() <= 128 && text.find_first_of("/+#") == std::string::npos;
}

// A field of another type counts as missing, so {"ResponseTopic": 5} is refused like an absent
// one.
std::string tokenField(const nlohmann::json& object, const char* name) {
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

void DeviceTokenRequestHandle(const UiEvent& event, const EventUser& user) {
  const auto segments = SplitSegments(event.Topic);
  // The topic names any client: the answer goes only to the sender's own ID.
  if (segments.size() < 2 || user.ClientId.empty() || segments[1] != "/" + user.ClientId)
    return refuseTokenRequest("the topic names another client", event, user);
  // With exceptions off, broken JSON gives a discarded value, which is no object and so leaves
  // responseTopic empty.
  const auto payload = nlohmann::json::parse(event.Payload, nullptr, false);
  const std::string responseTopic = payload.is_object() ? tokenField(payload, "ResponseTopic") : std::string();
  if (!oneTopicLevel(responseTopic)) return refuseTokenRequest("no ResponseTopic of one level", event, user);

  nlohmann::json reply;
  reply["ResponseTopic"] = responseTopic;
  const auto tokens = mqttBroker::RunningDeviceTokens();
  if (!user.Login) {
    refuseTokenRequest("the client has no login", event, user);
    reply["Error"] = "a remembered login needs a login";
  } else if (!tokens) {
    refuseTokenRequest("logins are off", event, user);
    reply["Error"] = "remembered logins are off";
  } else if (payload.contains("Revoke")) {
    // The mere presence of "Revoke" selects this branch; a value that is no string is looked up as
    // an empty token.
    const bool revoked = tokens->Revoke(*user.Login, tokenField(payload, "Revoke"));
    if (revoked) LOG_INFO("Device token revoked", *user.Login, user.ClientId);
    else refuseTokenRequest("no such token of the user", event, user);
    reply["Revoked"] = revoked;
  } else if (auto token = tokens->Issue(*user.Login)) {
    // Only login and client ID are logged; the token itself goes out in the reply alone.
    LOG_INFO("Device token issued", *user.Login, user.ClientId);
    reply["User"] = *user.Login;
    reply["Token"] = std::move(*token);
  } else {
    reply["Error"] = "the token could not be stored";
  }
  mqtt::PublishMsg("/dm/" + user.ClientId + "/deviceTokenResponse/" + responseTopic,
                   reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace msg
