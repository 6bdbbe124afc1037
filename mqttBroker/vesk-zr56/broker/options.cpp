// Command-line options of the broker ("vesk-broker"): one or two dashes, a
// short or long name, the value after "=" or as the next argument; switches
// take no next argument. Parsing stops at the first argument that is not an
// option, or after "--". The options themselves are the rows of
// option_rows.cpp.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "mqttBroker/vesk-zr56/broker/config.h"
#include "mqttBroker/vesk-zr56/broker/option_rows.h"

namespace broker {

ConfigResult ConfigureConfig(const std::vector<std::string>& args) {
  Config c;
  std::map<std::string, const OptionRow*> byFlag;
  for (const auto& row : OptionRows())
    for (const auto& flag : row.flags) byFlag.emplace(flag, &row);
  std::string configFile;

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
    auto it = byFlag.find(name);
    if (it == byFlag.end()) return ShowUsage{};
    const OptionRow& row = *it->second;
    // Switches (booleans, and -h) take no next argument.
    const bool isSwitch =
        row.action == OptionAction::Help || (row.field && std::holds_alternative<bool*>(row.field(c)));
    if (!value) {
      if (isSwitch) {
        value = "true";
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        return ConfigError{"flag needs an argument: -" + name};
      }
    }
    std::optional<std::string> error;
    switch (row.action) {
      case OptionAction::Set: error = SetOption(row, c, *value); break;
      case OptionAction::ReadFile: configFile = *value; break;
      case OptionAction::Help: {
        const auto help = ParseOptionBool(*value);
        if (!help) error = "parse error";
        else if (*help) return ShowUsage{};
        break;
      }
    }
    if (error) return ConfigError{"invalid value \"" + *value + "\" for flag -" + name + ": " + *error};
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
