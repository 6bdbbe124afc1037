/*
 * Drives each GPIO line through its function and reads back the file that represents it under a
 * temporary board root. Only 0 and 1 may reach the file, the other lines must keep their value,
 * and a missing file must stay missing.
 */
#include "board/gpio.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/unit/support/temp_board_root.h"

namespace {

struct GpioLine {
  const char* name;
  void (*drive)(int);
  const char* path;
};

const GpioLine kLines[] = {
    {"mute", board::MuteGPIOCtrl, "/sys/devices/platform/gpio_sw.4/gpio_sw/PE14/data"},
    {"sampleRate", board::SampleRateGPIOCtrl, "/sys/devices/platform/gpio_sw.7/gpio_sw/PE12/data"},
    {"clockRole", board::ClockRoleGPIOCtrl, "/sys/devices/platform/gpio_sw.8/gpio_sw/PE16/data"},
};

class GpioTest : public testing::TestWithParam<GpioLine> {
 protected:
  testsupport::TempBoardRoot root;
};

TEST_P(GpioTest, WritesZeroOrOneAndNothingElse) {
  const GpioLine& line = GetParam();
  root.Write(line.path, "0");

  line.drive(1);
  EXPECT_EQ(root.Read(line.path), "1");
  // Tried while the line reads 1, so a value written as it is or taken for 0 would show.
  line.drive(2);
  EXPECT_EQ(root.Read(line.path), "1") << "an invalid value must leave the line unchanged";
  line.drive(-1);
  EXPECT_EQ(root.Read(line.path), "1");
  line.drive(0);
  EXPECT_EQ(root.Read(line.path), "0");
}

TEST_P(GpioTest, LeavesTheOtherLinesAlone) {
  for (const auto& other : kLines) root.Write(other.path, "0");
  GetParam().drive(1);
  for (const auto& other : kLines) {
    // Compares pointers, not text: the parameter is a copy of a kLines entry and keeps that
    // entry's path pointer.
    EXPECT_EQ(root.Read(other.path), other.path == GetParam().path ? "1" : "0") << other.name;
  }
}

TEST_P(GpioTest, MissingLineIsIgnored) {
  GetParam().drive(1);  // no sysfs directory under this root
  EXPECT_FALSE(root.Exists(GetParam().path));
}

INSTANTIATE_TEST_SUITE_P(Lines, GpioTest, testing::ValuesIn(kLines),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
