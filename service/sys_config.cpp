/*
 * Turns the JSON configuration file into a SysConfig. ReadSysConfig loads the text and hands it to
 * DecodeSysConfig, which walks the keys in file order and lets applyMember store the known ones.
 * The OSC part is decoded separately from the same document. A file that cannot be read gives the
 * defaults, while a readable one that does not parse leaves every field false or 0.
 */
#include "service/sys_config.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <sstream>
#include <string>

#include "logger/logger.h"
#include "platform/board_root.h"
#include "platform/file_util.h"
#include "platform/text.h"

namespace service {

SysConfig syscfg;

namespace {

struct BoolField {
  const char* name;
  bool SysConfig::*field;
};

// A new switch needs a row here besides its field; without one its key is ignored.
constexpr BoolField kBoolFields[] = {
    {"MqttBrokerEnable", &SysConfig::MqttBrokerEnable},
    {"MqttClientEnable", &SysConfig::MqttClientEnable},
    {"DspBoardEnable", &SysConfig::DspBoardEnable},
    {"ControlBoardEnable", &SysConfig::ControlBoardEnable},
    {"UiEventTest", &SysConfig::UiEventTest},
    {"DspCmdTest", &SysConfig::DspCmdTest},
    {"DataInit", &SysConfig::DataInit},
    {"Console", &SysConfig::Console},
    {"LogFile", &SysConfig::LogFile},
    {"LogcatFile", &SysConfig::LogcatFile},
    {"RestartApp", &SysConfig::RestartApp},
    {"DaemonEnable", &SysConfig::DaemonEnable},
};

// A key of the wrong type resets its field: the file said something, just not a usable value.
void applyMember(SysConfig& cfg, const std::string& key, const nlohmann::ordered_json& value) {
  for (const auto& f : kBoolFields) {
    if (!platform::EqualsNoCase(key, f.name)) continue;
    // Null counts as absent: "LogFile": true followed by "logfile": null stays true.
    if (value.is_null()) return;
    cfg.*f.field = value.is_boolean() && value.get<bool>();
    return;
  }
  if (platform::EqualsNoCase(key, "LogLevel")) {
    if (value.is_null()) return;
    // Cleared before the range checks, so 3000000000, which does not fit int32_t, ends as 0 and
    // not as an earlier key's value.
    cfg.LogLevel = 0;
    if (value.is_number_unsigned()) {
      const auto n = value.get<uint64_t>();
      if (n <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) cfg.LogLevel = static_cast<int32_t>(n);
    } else if (value.is_number_integer()) {
      // The parser stores numbers without a minus sign as unsigned, so only negative ones get here
      // and the lower bound is enough.
      const auto n = value.get<int64_t>();
      if (n >= std::numeric_limits<int32_t>::min()) cfg.LogLevel = static_cast<int32_t>(n);
    }
  }
}

}  // namespace

SysConfig DefaultSysConfig() {
  SysConfig c;
  c.MqttBrokerEnable = c.MqttClientEnable = c.DspBoardEnable = c.ControlBoardEnable = true;
  c.DataInit = c.LogFile = c.LogcatFile = c.RestartApp = c.DaemonEnable = true;
  c.LogLevel = 2;
  return c;
}

SysConfig DecodeSysConfig(std::string_view text) {
  SysConfig cfg;
  // File order matters when two keys differ only in case: the later one wins.
  nlohmann::ordered_json doc;
  try {
    // Only the first JSON value counts; whatever follows it is ignored.
    std::istringstream in{std::string(text)};
    in >> doc;
  } catch (const nlohmann::json::exception&) {
    return cfg;
  }
  if (!doc.is_object()) return cfg;
  for (const auto& [key, value] : doc.items()) applyMember(cfg, key, value);
  // Dumping the parsed document keeps any text after the first JSON value away from the OSC
  // decoder.
  cfg.Osc = osc::DecodeOscConfig(doc.dump());
  return cfg;
}

SysConfig ReadSysConfig() {
  std::string error;
  auto text = platform::ReadFile(platform::BoardPath("/data/local/tmp/config.json"), &error);
  if (!text) {
    logger::StdLog(error);
    return DefaultSysConfig();
  }
  logger::StdLog("Read config from file");
  return DecodeSysConfig(*text);
}

}  // namespace service
