// Command-line options of the broker ("vesk-broker"): one or two dashes, a
// short or long name, the value after "=" or as the next argument; switches
// take no next argument. Parsing stops at the first argument that is not an
// option, or after "--".
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

#include "mqttBroker/vesk-zr56/broker/config.h"

namespace broker {
namespace {

struct Option {
  bool isSwitch;
  std::function<std::optional<std::string>(const std::string& value)> set;  // error text on failure
};

std::optional<bool> parseBool(const std::string& v) {
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"})
    if (v == t) return true;
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"})
    if (v == f) return false;
  return std::nullopt;
}

std::optional<int> parseInt(const std::string& v) {
  if (v.empty()) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  long n = std::strtol(v.c_str(), &end, 0);
  if (*end != '\0' || errno == ERANGE || n < INT32_MIN || n > INT32_MAX) return std::nullopt;
  return static_cast<int>(n);
}

}  // namespace

const std::string& UsageText() {
  static const std::string text =
      "Usage: vesk [options]\n"
      "Broker Options:\n"
      "    -w,  --worker <number>            Worker num to process message (default 1024)\n"
      "    -p,  --port <port>                Use port for clients (default: 1883)\n"
      "         --host <host>                Network host to listen on (default \"0.0.0.0\")\n"
      "    -hp, --httpport <port>            Port of the HTTP management interface (default: 8080)\n"
      "    -ws, --wsport <port>              Use port for websocket monitoring (default: 1888)\n"
      "    -wsp,--wspath <path>              Use path for websocket monitoring (default: \"/ws\")\n"
      "    -c,  --config <file>              Configuration file\n"
      "    -mps,--maxpacketsize <bytes>      Largest packet a client may send (default: a 1 MiB message fits)\n"
      "    -mhb,--maxheldbytes <bytes>       Bytes all offline persistent sessions may hold (default: 32 MiB)\n"
      "\n"
      "Logging Options:\n"
      "    -d,  --debug <bool>               Enable debugging output (default false)\n"
      "    -D                                Debug enabled\n"
      "\n"
      "Cluster Options:\n"
      "    -r,  --router  <rurl>             Router who maintenance cluster info\n"
      "    -cp, --clusterport <cluster-port> Cluster listen port for others\n"
      "\n"
      "Common Options:\n"
      "    -h,  --help                       Show this message\n";
  return text;
}

ConfigResult ConfigureConfig(const std::vector<std::string>& args) {
  Config c;
  std::string configFile;
  auto text = [](std::string& field) {
    return Option{false, [&field](const std::string& v) -> std::optional<std::string> {
                    field = v;
                    return std::nullopt;
                  }};
  };
  auto flag = [](bool& field) {
    return Option{true, [&field](const std::string& v) -> std::optional<std::string> {
                    auto b = parseBool(v);
                    if (!b) return "parse error";
                    field = *b;
                    return std::nullopt;
                  }};
  };
  auto integer = [](int& field) {
    return Option{false, [&field](const std::string& v) -> std::optional<std::string> {
                    auto n = parseInt(v);
                    if (!n) return "parse error";
                    field = *n;
                    return std::nullopt;
                  }};
  };
  Option worker = integer(c.worker);
  Option maxPacketSize = integer(c.maxPacketSize);
  Option maxHeldBytes = integer(c.maxHeldBytes);
  bool help = false;
  const std::map<std::string, Option> options = {
      {"w", worker},
      {"worker", worker},
      {"p", text(c.port)},
      {"port", text(c.port)},
      {"host", text(c.host)},
      {"httpport", text(c.httpPort)},
      {"hp", text(c.httpPort)},
      {"ws", text(c.wsPort)},
      {"wsport", text(c.wsPort)},
      {"wsp", text(c.wsPath)},
      {"wspath", text(c.wsPath)},
      {"c", text(configFile)},
      {"config", text(configFile)},
      {"d", flag(c.debug)},
      {"debug", flag(c.debug)},
      {"D", flag(c.debug)},
      {"r", text(c.router)},
      {"router", text(c.router)},
      {"cp", text(c.cluster.port)},
      {"clusterport", text(c.cluster.port)},
      {"h", flag(help)},
      {"help", flag(help)},
      {"mps", maxPacketSize},
      {"maxpacketsize", maxPacketSize},
      {"mhb", maxHeldBytes},
      {"maxheldbytes", maxHeldBytes},
  };

  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;
    size_t dashes = arg[1] == '-' ? 2 : 1;
    if (dashes == 2 && arg.size() == 2) break;  // "--" ends the options
    std::string name = arg.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') return ConfigError{"bad flag syntax: " + arg};
    std::optional<std::string> value;
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    auto it = options.find(name);
    if (it == options.end()) return ShowUsage{};
    const Option& option = it->second;
    if (!value) {
      if (option.isSwitch) {
        value = "true";
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        return ConfigError{"flag needs an argument: -" + name};
      }
    }
    if (auto error = option.set(*value))
      return ConfigError{"invalid value \"" + *value + "\" for flag -" + name + ": " + *error};
    if (help) return ShowUsage{};
  }

  if (!configFile.empty()) {
    std::ifstream in(configFile, std::ios::binary);
    if (!in) return ConfigError{"open " + configFile + ": " + std::strerror(errno)};
    std::stringstream content;
    content << in.rdbuf();
    auto decoded = DecodeConfig(content.str());
    if (!std::holds_alternative<Config>(decoded)) return decoded;
    c = std::get<Config>(decoded);
  }
  return CheckConfig(std::move(c));
}

}  // namespace broker
