/*
 * Wraps one terminal descriptor that has a single owner: moving hands it over, and the destructor
 * closes it. Open puts the line into raw mode before a port is handed out. In the exchange pass,
 * Flush clears leftovers, Write sends the whole frame and ReadUntil collects the reply up to a
 * deadline.
 */
#include "cb/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/board_root.h"

namespace cb {
namespace {

speed_t speedOf(int baud) {
  switch (baud) {
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 230400: return B230400;
    // A rate not listed above falls back to 115200.
    default: return B115200;
  }
}

}  // namespace

std::optional<SerialPort> SerialPort::Open(const std::string& boardPath, int baud, std::string* error) {
  const std::string path = platform::BoardPath(boardPath);
  auto fail = [&](const char* what) -> std::optional<SerialPort> {
    if (error) *error = std::string(what) + " " + path + ": " + std::strerror(errno);
    return std::nullopt;
  };
  int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return fail("open");
  // From here port owns fd, so the failure returns below close it as well.
  SerialPort port(fd);
  termios tio{};
  if (::tcgetattr(fd, &tio) != 0) return fail("tcgetattr");
  ::cfmakeraw(&tio);
  tio.c_cflag &= ~(CSTOPB | PARENB | CRTSCTS);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  // Return with whatever arrived, or after 100 ms with nothing.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 1;
  ::cfsetispeed(&tio, speedOf(baud));
  ::cfsetospeed(&tio, speedOf(baud));
  if (::tcsetattr(fd, TCSANOW, &tio) != 0) return fail("tcsetattr");
  return port;
}

SerialPort& SerialPort::operator=(SerialPort&& other) noexcept {
  // Without this test a self-move would close the descriptor it is meant to keep.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

SerialPort::~SerialPort() {
  if (fd_ >= 0) ::close(fd_);
}

void SerialPort::Flush() { ::tcflush(fd_, TCIOFLUSH); }

void SerialPort::Drain() { ::tcdrain(fd_); }

bool SerialPort::Write(std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // The driver may accept only part: if 30 of 44 bytes went, the next round sends the remaining
    // 14.
    bytes = bytes.subspan(static_cast<size_t>(n));
  }
  return true;
}

std::vector<uint8_t> SerialPort::Read(size_t max) {
  std::vector<uint8_t> bytes(max);
  ssize_t n;
  do {
    n = ::read(fd_, bytes.data(), max);
  } while (n < 0 && errno == EINTR);
  // Timeout and error both end as an empty vector, so callers cannot tell them apart.
  bytes.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return bytes;
}

}  // namespace cb

namespace cb {

std::vector<uint8_t> SerialPort::ReadUntil(size_t max, std::chrono::steady_clock::time_point deadline) {
  std::vector<uint8_t> bytes;
  while (bytes.size() < max) {
    // Rounded up, so a remaining 0.4 ms still waits 1 ms instead of counting as expired.
    // Recomputed each round, so interrupted or partial reads do not extend the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || !(p.revents & POLLIN)) break;
    // Asks only for what is still lacking, so the result never exceeds max.
    const std::vector<uint8_t> more = Read(max - bytes.size());
    if (more.empty()) break;
    bytes.insert(bytes.end(), more.begin(), more.end());
  }
  return bytes;
}

}  // namespace cb
