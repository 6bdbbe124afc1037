// Who may connect and what a client may do: the reserved client IDs of the
// in-process clients, and the optional logins and topic rights.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>

#include "mqttBroker/vesk-zr56/broker/acl.h"
#include "mqttBroker/vesk-zr56/broker/device_tokens.h"
#include "mqttBroker/vesk-zr56/broker/login_throttle.h"
#include "mqttBroker/vesk-zr56/broker/password_file.h"

namespace broker {

struct Config;
struct ConnectPacket;
class Client;

// The files the configuration names, read once at start.
struct AccessRules {
  std::optional<PasswordFile> passwords;
  // Remembered logins, "<passwordFile>.tokens"; set with the password file.
  std::shared_ptr<DeviceTokens> tokens;
  std::optional<Acl> acl;
  bool allowAnonymous = true;
};

struct AccessControl {
  // Null when the configuration names no password or ACL file and allows
  // anonymous clients: every connection and every topic is allowed.
  std::shared_ptr<const AccessRules> rules;

  // IDs an in-process client has used: a network client may not take them over.
  std::mutex reservedMu;
  std::unordered_set<std::string> reserved;  // guarded by reservedMu

  LoginThrottle throttle;
};

// Reads the files of the configuration; null rules when nothing is turned
// on. False with the reason in error when a file cannot be used.
bool LoadAccessRules(const Config& config, std::shared_ptr<const AccessRules>& rules, std::string& error);

// AdmitClient's answer for a login that must wait (login_throttle.h): the
// CONNECT is handled again at retryAt.
constexpr uint8_t kAdmitLater = 0xFF;

// The CONNACK return code for a CONNECT, or kAdmitLater; on acceptance the
// client's rights are set (none to check for an in-process client or without rules).
uint8_t AdmitClient(AccessControl& access, Client& client, const ConnectPacket& packet, const std::string& clientId,
                    LoginThrottle::Clock::time_point& retryAt);

// Whether clients prove who they are: a password file is named.
bool LoginsOn(const AccessControl& access);

// Whether a network client's filter could receive another client's device
// token reply ("/dm/<id>/deviceTokenResponse/..."): refused while logins are
// on, as the reply carries a login. Its own ID is its own, and so is its user
// name, the ID an app of the usual topic rights connects with.
bool SnoopsTokenReplies(std::string_view filter, std::string_view clientId, std::string_view user = {});

// Checks made on the client's strand. A refused publication is logged once
// per client and run of refusals.
bool PublishAllowed(Client& client, std::string_view topic);
bool SubscribeAllowed(const Client& client, std::string_view filter);

}  // namespace broker
