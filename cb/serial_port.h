// A serial port as the boards use it: 8 data bits, no parity, one stop bit,
// raw bytes; a read returns as soon as bytes are there, or empty after 100 ms.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace cb {

class SerialPort {
 public:
  // Opens the board device (a path under the board root); nullopt with the
  // reason in *error when it is missing or no terminal.
  static std::optional<SerialPort> Open(const std::string& boardPath, int baud, std::string* error = nullptr);

  SerialPort(SerialPort&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  SerialPort& operator=(SerialPort&& other) noexcept;
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;
  ~SerialPort();

  // Drops pending input and output.
  void Flush();
  // Waits until everything written has left.
  void Drain();
  bool Write(std::span<const uint8_t> bytes);
  // One read of at most max bytes; empty after 100 ms without data or on error.
  std::vector<uint8_t> Read(size_t max);
  // Reads until max bytes have come or the deadline has passed; what came.
  std::vector<uint8_t> ReadUntil(size_t max, std::chrono::steady_clock::time_point deadline);
  // The descriptor, for waiting on it with poll(2).
  int Fd() const { return fd_; }

 private:
  explicit SerialPort(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace cb
