// System configuration read once at start from "/data/local/tmp/config.json".
#pragma once

#include <cstdint>
#include <string_view>

#include "osc/osc_config.h"

namespace service {

struct SysConfig {
  bool MqttBrokerEnable = false;
  bool MqttClientEnable = false;
  bool DspBoardEnable = false;
  bool ControlBoardEnable = false;
  // Read from older configuration files; nothing acts on them.
  bool UiEventTest = false;
  bool DspCmdTest = false;
  bool DataInit = false;
  bool Console = false;
  bool LogFile = false;
  bool LogcatFile = false;
  bool RestartApp = false;
  bool DaemonEnable = false;
  int32_t LogLevel = 0;
  osc::OscConfig Osc;  // off unless the file turns it on
};

// Used when the file cannot be opened.
SysConfig DefaultSysConfig();

// Decodes the first JSON value of the text. Fields start false/0; only keys
// present (matched without regard to case) and of the right type are taken.
// Text that is not a JSON object leaves every field false/0.
SysConfig DecodeSysConfig(std::string_view text);

// Reads the configuration file under the board root; writes its messages
// through the plain standard logger as logging is not up yet.
SysConfig ReadSysConfig();

extern SysConfig syscfg;

}  // namespace service
