#include "media/led.h"

#include "logger/logger.h"

namespace media {
namespace {

LedSwitch& installed() {
  static LedSwitch fn;
  return fn;
}

}  // namespace

void InstallLedSwitch(LedSwitch fn) { installed() = std::move(fn); }

void setLED(const std::string& led, const std::string& stat) {
  LOG_DEBUG("Set LED", led, stat);
  if (installed()) installed()(led, stat);
}

}  // namespace media
