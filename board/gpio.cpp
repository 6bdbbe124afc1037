/*
 * Sets output lines by writing one character to their sysfs files; the public functions differ
 * only in the path they pass to driveLine.
 */
#include "board/gpio.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/board_root.h"

namespace board {
namespace {

constexpr const char* kMuteLine = "/sys/devices/platform/gpio_sw.4/gpio_sw/PE14/data";
constexpr const char* kSampleRateLine = "/sys/devices/platform/gpio_sw.7/gpio_sw/PE12/data";
constexpr const char* kClockRoleLine = "/sys/devices/platform/gpio_sw.8/gpio_sw/PE16/data";

void driveLine(const char* line, int stat) {
  const std::string path = platform::BoardPath(line);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0777);
  if (fd < 0) return;
  // Other values still open the file, and create it where it is missing, but leave its content
  // alone.
  if (stat == 0 || stat == 1) {
    const char value = stat == 1 ? '1' : '0';
    [[maybe_unused]] ssize_t n = ::write(fd, &value, 1);
  }
  ::close(fd);
}

}  // namespace

void MuteGPIOCtrl(int stat) { driveLine(kMuteLine, stat); }
void SampleRateGPIOCtrl(int stat) { driveLine(kSampleRateLine, stat); }
void ClockRoleGPIOCtrl(int stat) { driveLine(kClockRoleLine, stat); }

}  // namespace board
