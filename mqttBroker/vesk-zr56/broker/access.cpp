/*
 * Decides who may connect and what a connected client may publish or subscribe to. LoadAccessRules
 * turns the configured files into one rule set, and null rules mean that nothing is checked.
 * AdmitClient takes a CONNECT through the reserved IDs, the throttled login and the ACL, then
 * stores the proven user name and the resolved rights in the client's info. PublishAllowed and
 * SubscribeAllowed read that info later, so they rely on AdmitClient having accepted the client
 * first.
 */
#include "mqttBroker/vesk-zr56/broker/access.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "logger/limit_episode.h"
#include "logger/logger.h"
#include "mqttBroker/vesk-zr56/broker/broker.h"
#include "mqttBroker/vesk-zr56/broker/client.h"
#include "mqttBroker/vesk-zr56/broker/config.h"
#include "mqttBroker/vesk-zr56/broker/packet.h"
#include "mqttBroker/vesk-zr56/broker/topic.h"

namespace broker {
namespace {

bool readFile(const std::string& path, std::string& text, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "open " + path + ": " + std::strerror(errno);
    return false;
  }
  std::stringstream content;
  // An empty file inserts nothing and sets the stream's failbit, but str() still returns an empty
  // text, so the file loads as one without entries.
  content << in.rdbuf();
  text = content.str();
  return true;
}

// IDs of in-process clients are theirs alone; a network client asking for
// one is refused rather than allowed to take the service's client over.
bool reservedForOthers(AccessControl& access, const Client& client, const std::string& clientId) {
  std::lock_guard lock(access.reservedMu);
  if (client.InProcess()) {
    // The set ignores repeats, so an in-process client may connect again under its ID. Nothing
    // here takes an ID out: it stays reserved after that client has gone.
    access.reserved.insert(clientId);
    return false;
  }
  return access.reserved.count(clientId) != 0;
}

// The peer's address without its port: one guesser's connections share it.
std::string hostOf(const std::string& address) {
  const size_t colon = address.rfind(':');
  return colon == std::string::npos ? address : address.substr(0, colon);
}

logger::LimitEpisode throttledLogins;

// A remembered login: "token:<value>" as the password, for a user the
// password file still lists. A password that happens to start with the
// prefix still goes on to the password check.
bool tokenMatches(const AccessRules& rules, const ConnectPacket& packet) {
  std::string_view password = packet.password;
  // LoadAccessRules sets tokens only after passwords, so the test of tokens also covers the
  // dereference of passwords that follows.
  if (!rules.tokens || !password.starts_with(DeviceTokens::kPrefix) || !rules.passwords->Has(packet.username))
    return false;
  // Only the local view moves past the prefix. packet.password keeps its full text for the
  // password check that follows a failed match.
  password.remove_prefix(DeviceTokens::kPrefix.size());
  return rules.tokens->Matches(packet.username, password);
}

// A leading slash makes an empty first level: "/dm/x" gives "", "dm" and "x", so the ID is at
// index 2. The views point into filter and must not outlive it.
std::vector<std::string_view> levelsOf(std::string_view filter) {
  std::vector<std::string_view> levels;
  for (size_t start = 0;;) {
    const size_t slash = filter.find('/', start);
    levels.push_back(filter.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) return levels;
    start = slash + 1;
  }
}

uint8_t checkLogin(AccessControl& access, const AccessRules& rules, const ConnectPacket& packet,
                   const std::string& clientId, const std::string& address, LoginThrottle::Clock::time_point& retryAt) {
  if (packet.usernameFlag) {
    // Without a password file a user name cannot be proven: taking it would
    // hand out that user's rights to anyone who names it.
    bool passed = false;
    if (rules.passwords) {
      const std::string host = hostOf(address);
      // A login that Begin lets through must be closed by End with the same host and user name.
      // The refused branch returns before any check has run, so it owes no End.
      if (!access.throttle.Begin(host, packet.username, LoginThrottle::Clock::now(), retryAt)) {
        if (uint64_t before = 0; throttledLogins.Bite(&before))
          LOG_WARN("Login waits, failed ones before or checks running", clientId, packet.username, address,
                   "waited in the episode before:", before);
        return kAdmitLater;
      }
      // A matching token skips the password check altogether; anything else is verified as an
      // ordinary password.
      passed = tokenMatches(rules, packet) || rules.passwords->Verify(packet.username, packet.password);
      access.throttle.End(host, packet.username, passed, LoginThrottle::Clock::now());
    }
    // Without a password file passed is still false here, so a CONNECT with a user name is refused
    // even where anonymous clients are allowed.
    if (!passed) {
      LOG_WARN("Connection refused, bad user name or password", clientId, packet.username, address);
      return RefusedBadUsernameOrPassword;
    }
    return Accepted;
  }
  if (!rules.allowAnonymous) {
    LOG_WARN("Connection refused, anonymous clients not allowed", clientId, address);
    return RefusedNotAuthorized;
  }
  return Accepted;
}

}  // namespace

// The result must be checked before out is used: out is null both after a failure and when no
// rules are configured, and null rules let every client in.
bool LoadAccessRules(const Config& config, std::shared_ptr<const AccessRules>& out, std::string& error) {
  out.reset();
  // An unset allowAnonymous follows the password file: without one anonymous clients are allowed,
  // with one they are not. An ACL file alone therefore leaves them allowed, under the rules of the
  // anonymous section.
  const bool anonymous = config.allowAnonymous.value_or(config.passwordFile.empty());
  if (config.passwordFile.empty() && config.aclFile.empty() && anonymous) return true;
  auto rules = std::make_shared<AccessRules>();
  rules->allowAnonymous = anonymous;
  std::string text;
  if (!config.passwordFile.empty()) {
    if (!readFile(config.passwordFile, text, error)) return false;
    rules->passwords = PasswordFile::Parse(text);
    LOG_INFO("Password file loaded, users", rules->passwords->size());
    rules->tokens = std::make_shared<DeviceTokens>(config.passwordFile + ".tokens");
    if (!rules->tokens->Load(error)) return false;
  }
  if (!config.aclFile.empty()) {
    if (!readFile(config.aclFile, text, error)) return false;
    rules->acl = Acl::Parse(text, error);
    if (!rules->acl) return false;
    LOG_INFO("ACL file loaded", config.aclFile);
  }
  out = std::move(rules);
  return true;
}

uint8_t AdmitClient(AccessControl& access, Client& client, const ConnectPacket& packet, const std::string& clientId,
                    LoginThrottle::Clock::time_point& retryAt) {
  if (reservedForOthers(access, client, clientId)) {
    LOG_WARN("Connection refused, client ID reserved", clientId, client.info.remoteAddress);
    return RefusedIdentifierRejected;
  }
  // These clients leave with neither login nor rights set, which PublishAllowed and
  // SubscribeAllowed take as no ACL to check.
  if (client.InProcess() || !access.rules) return Accepted;
  const AccessRules& rules = *access.rules;
  if (auto code = checkLogin(access, rules, packet, clientId, client.info.remoteAddress, retryAt); code != Accepted)
    return code;
  // Set only after checkLogin has accepted, so a name stored here has been proven.
  if (packet.usernameFlag) client.info.login = packet.username;
  if (!rules.acl) return Accepted;
  auto rights =
      std::make_shared<ClientRights>(rules.acl->RulesFor(clientId, packet.usernameFlag ? &packet.username : nullptr));
  // The broker publishes a will for its client: it needs the client's right to.
  if (packet.will && !rights->MayPublish(packet.will->topic)) {
    LOG_WARN("Connection refused, will topic not allowed", clientId, packet.will->topic);
    return RefusedNotAuthorized;
  }
  client.info.rights = std::move(rights);
  return Accepted;
}

bool LoginsOn(const AccessControl& access) { return access.rules && access.rules->passwords; }

// With the outcomes refused, refused, allowed, refused, the first and the fourth are logged: the
// allowed one clears refusingPublish.
bool PublishAllowed(Client& client, std::string_view topic) {
  ClientRights* rights = client.info.rights.get();
  if (!rights) return true;
  if (rights->MayPublish(topic)) {
    rights->refusingPublish = false;
    return true;
  }
  if (!rights->refusingPublish) {
    rights->refusingPublish = true;
    LOG_WARN("Pub Topics Auth failed, ", client.info.clientId, topic);
  }
  return false;
}

// Builds one topic that another client's reply could have and tests the filter against it. For
// client "a", "/dm/+/deviceTokenResponse/#" becomes "/dm/a-other/deviceTokenResponse/r", which the
// filter matches, so the answer is true. With "a" as the literal third level, the answer is false.
bool SnoopsTokenReplies(std::string_view filter, std::string_view clientId, std::string_view user) {
  // The reply's topic is "/dm/<id>/deviceTokenResponse/<one level>"; a
  // literal level of the filter stands in for itself, a wildcard for anything.
  const auto levels = levelsOf(filter);
  auto level = [&](size_t i, std::string_view wildcard) {
    // A filter too short to have level i gets the substitute too, so a bare "#" is tested with the
    // sample ID.
    return i < levels.size() && levels[i] != "+" && levels[i] != "#" ? std::string(levels[i]) : std::string(wildcard);
  };
  const std::string other = std::string(clientId) + "-other";
  const std::string id = level(2, other);
  if (id == clientId || (!user.empty() && id == user)) return false;
  return TopicMatches(filter, "/dm/" + id + "/deviceTokenResponse/" + level(4, "r"));
}

bool SubscribeAllowed(const Client& client, std::string_view filter) {
  // This comes before the rights, so an ACL rule that grants the filter cannot override it. A
  // client without a login passes an empty user, which never counts as its own ID.
  if (!client.InProcess() && LoginsOn(client.broker.access) && SnoopsTokenReplies(filter, client.info.clientId, client.info.login.value_or(""))) {
    LOG_WARN("Sub topic refused, it would receive other clients' logins:", client.info.clientId, filter);
    return false;
  }
  const ClientRights* rights = client.info.rights.get();
  if (!rights || rights->MaySubscribe(filter)) return true;
  LOG_WARN("Sub topic Auth failed: ", client.info.clientId, filter);
  return false;
}

}  // namespace broker
