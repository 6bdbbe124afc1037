#include <fcntl.h>
#include <unistd.h>
#include <chrono>
#include <thread>

#include "cb/cb_module.h"
#include "cb/link_ports.h"
#include "cb/version_query.h"
#include "logger/logger.h"
#include "platform/board_root.h"

namespace cb {
namespace {

constexpr const char* kResetLine = "/sys/devices/platform/gpio_sw.5/gpio_sw/PE0/data";

CBModule module;
std::optional<SerialPort> surfacePort, bridgePort;

void writeLine(int fd, char value) {
  if (fd >= 0) [[maybe_unused]]
    ssize_t n = ::pwrite(fd, &value, 1, 0);
}

// Low for 50 ms, then high and 100 ms for the board to come up.
void resetSurfaceBoard() {
  const int fd = ::open(platform::BoardPath(kResetLine).c_str(), O_RDWR | O_CLOEXEC);
  LOG_DEBUG("Reaet control board");
  writeLine(fd, '0');
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  writeLine(fd, '1');
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  if (fd >= 0) ::close(fd);
}

std::optional<SerialPort> openPort(const std::string& path, int baud) {
  std::string error;
  auto port = SerialPort::Open(path, baud, &error);
  // The task of a port that did not open stays idle; the rest of the service runs on.
  if (!port) LOG_ERROR("Open serial port failed", error);
  return port;
}

}  // namespace

void Setup(const CBModule& m) {
  LOG_DEBUG("CB module v0.0, thread", m.IsBoardEnable);
  module = m;
  if (module.IsBoardEnable) {
    resetSurfaceBoard();
    surfacePort = openPort(module.CbPort, module.CbBaud);
    bridgePort = openPort(kBridgePort, module.CbBaud);
  }
}

const CBModule& Module() { return module; }

SerialPort* SurfacePort() { return surfacePort ? &*surfacePort : nullptr; }
SerialPort* BridgePort() { return bridgePort ? &*bridgePort : nullptr; }

void IdleForever() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

}  // namespace cb
