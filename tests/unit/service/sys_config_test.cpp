/*
 * Checks how the service configuration is decoded from JSON text. There are two starting points:
 * DefaultSysConfig has most switches on and log level 2, while DecodeSysConfig starts with
 * switches off and level 0 and takes over what the text gives.
 */
#include <gtest/gtest.h>

#include "service/sys_config.h"

namespace {

using service::DecodeSysConfig;

TEST(SysConfig, DefaultsWhenFileMissing) {
  const auto c = service::DefaultSysConfig();
  EXPECT_TRUE(c.MqttBrokerEnable && c.MqttClientEnable && c.DspBoardEnable && c.ControlBoardEnable);
  EXPECT_TRUE(c.DataInit && c.LogFile && c.LogcatFile && c.RestartApp && c.DaemonEnable);
  EXPECT_FALSE(c.UiEventTest || c.DspCmdTest || c.Console);
  EXPECT_EQ(c.LogLevel, 2);
}

// A file that exists but leaves a key out turns that switch off; it does not fall back to the
// default for a missing file.
TEST(SysConfig, PresentFileStartsFromFalse) {
  const auto empty = DecodeSysConfig("{}");
  EXPECT_FALSE(empty.MqttBrokerEnable || empty.LogFile || empty.DaemonEnable);
  EXPECT_EQ(empty.LogLevel, 0);

  const auto lower = DecodeSysConfig(R"({"loglevel": 3})");
  EXPECT_EQ(lower.LogLevel, 3);
  EXPECT_FALSE(lower.LogFile || lower.MqttBrokerEnable);
}

TEST(SysConfig, KeysMatchWithoutCase) {
  const auto c = DecodeSysConfig(R"({"MQTTBROKERENABLE": true, "console": true, "logFILE": true, "Unknown": 1})");
  EXPECT_TRUE(c.MqttBrokerEnable);
  EXPECT_TRUE(c.Console);
  EXPECT_TRUE(c.LogFile);
  EXPECT_FALSE(c.MqttClientEnable);
}

TEST(SysConfig, WrongTypesLeaveOnlyThatFieldOff) {
  const auto c = DecodeSysConfig(R"({"Console": "yes", "LogFile": true, "LogLevel": "3", "DaemonEnable": 1})");
  EXPECT_FALSE(c.Console);
  EXPECT_FALSE(c.DaemonEnable);
  EXPECT_TRUE(c.LogFile);
  EXPECT_EQ(c.LogLevel, 0);
  // Level 0 here means the value was refused: 3.5 is not cut to 3, and 2147483648, one above the
  // largest 32-bit int, is neither clamped nor wrapped. Negative levels that fit are kept.
  const std::pair<const char*, int> levels[] = {
      {R"({"LogLevel": 7})", 7},          {R"({"LogLevel": -1})", -1},         {R"({"LogLevel": 3.5})", 0},
      {R"({"LogLevel": 2147483648})", 0}, {R"({"LogLevel": -2147483649})", 0}, {R"({"LogLevel": null})", 0},
  };
  for (const auto& [text, level] : levels) EXPECT_EQ(DecodeSysConfig(text).LogLevel, level) << text;
}

TEST(SysConfig, OnlyTheFirstValueIsRead) {
  EXPECT_TRUE(DecodeSysConfig(R"({"Console": true} trailing garbage {"Console": false})").Console);
  // An object that is never closed counts as broken as well, so the Console value read before its
  // end is not kept.
  const char* broken[] = {"", "not json", "[1,2]", "true", R"({"Console": true)", "\"text\""};
  for (const char* text : broken) {
    const auto c = DecodeSysConfig(text);
    EXPECT_FALSE(c.Console) << text;
    EXPECT_EQ(c.LogLevel, 0) << text;
  }
}

// Both spellings reach the same field, so the order in the text decides, not the exact match.
TEST(SysConfig, LaterKeyWinsWhenTwoDifferOnlyInCase) {
  EXPECT_EQ(DecodeSysConfig(R"({"loglevel": 1, "LogLevel": 3})").LogLevel, 3);
  EXPECT_EQ(DecodeSysConfig(R"({"LogLevel": 3, "loglevel": 1})").LogLevel, 1);
}

}  // namespace
