// The broker's configuration: command-line options or a JSON file.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace broker {

struct ClusterConfig {
  std::string host;
  std::string port;
};

struct TlsInfo {
  bool verify = false;  // require and check client certificates against caFile
  std::string caFile;
  std::string certFile;
  std::string keyFile;
};

struct PluginConfig {
  std::string auth;
  std::string bridge;
};

// The largest packet a client may send once connected, fixed header
// included: a 1 MiB message under any topic fits (header, topic and packet
// identifier add at most 5 + 2 + 65,535 + 2 bytes). Far above what the apps
// send, far below what MQTT allows, so a few connections cannot hold the
// service's memory with announced giants.
constexpr int kDefaultMaxPacketSize = 1024 * 1024 + 5 + 2 + 0xFFFF + 2;

// What all offline persistent sessions may hold together: a few sessions
// filled to their own bounds, not the whole kMaxOfflineSessions of them.
constexpr int kDefaultMaxHeldBytes = 32 * 1024 * 1024;

// Defaults, bounds and the file's keys of every option are rows of
// option_rows.cpp; a new Config holds every default.
struct Config {
  Config();
  int worker = 0;
  std::string httpPort;
  std::string httpHost;  // the management interface answers anyone who reaches it
  std::string host;
  std::string port;
  ClusterConfig cluster;
  std::string router;
  std::string tlsHost;
  std::string tlsPort;
  std::string wsPath;
  std::string wsPort;
  bool wsTls = false;
  TlsInfo tlsInfo;
  bool debug = false;
  PluginConfig plugin;
  int maxPacketSize = 0;
  int maxHeldBytes = 0;
  // Logins and topic rights, off unless a file is named.
  std::string passwordFile;
  std::string aclFile;
  // Rights on the mixer's keys and commands per user, read by the service.
  std::string rightsFile;
  std::optional<bool> allowAnonymous;  // default: only without a password file
};

// -h, --help, or an option the parser does not know.
struct ShowUsage {};
struct ConfigError {
  std::string message;
};
using ConfigResult = std::variant<Config, ShowUsage, ConfigError>;

// Parses the service's arguments (without the program name). "-c FILE"
// replaces every option by the file's values. The result is checked.
ConfigResult ConfigureConfig(const std::vector<std::string>& args);

// A JSON text in the configuration form; keys match without regard to case,
// missing keys leave their field empty, zero or false unless the option
// always has a value.
ConfigResult DecodeConfig(const std::string& text);

// Fills the derived defaults and refuses combinations that cannot run.
ConfigResult CheckConfig(Config config);

const std::string& UsageText();

}  // namespace broker
