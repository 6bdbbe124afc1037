/*
 * Passes LED changes on to one installed function, held in a hook that both functions here share.
 */
#include "media/led.h"

#include "logger/logger.h"
#include "platform/installed_hook.h"

namespace media {
namespace {

// A function-local static is built on first use, so it is ready whatever the order of static
// initialisation across files.
platform::InstalledHook<void(const std::string&, const std::string&)>& installed() {
  static platform::InstalledHook<void(const std::string&, const std::string&)> hook;
  return hook;
}

}  // namespace

void InstallLedSwitch(LedSwitch fn) {
  if (!installed().Install(std::move(fn))) LOG_ERROR("LED switch installed twice, refused");
}

void setLED(const std::string& led, const std::string& stat) {
  LOG_DEBUG("Set LED", led, stat);
  if (const auto& fn = installed().Get()) fn(led, stat);
}

}  // namespace media
