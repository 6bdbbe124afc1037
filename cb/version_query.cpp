/*
 * Asks the surface or the bridge for version numbers over a serial port and turns the reply bytes
 * into text. Each getter hands its port, command, wait and read limit to ask(), checks the length
 * of the reply, and only then lets pair() index into it. An unusable port and a short reply end in
 * the same fallback value.
 */
#include "cb/version_query.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include "cb/frames.h"
#include "cb/serial_port.h"
#include "logger/logger.h"

namespace cb {
namespace {

constexpr uint8_t kAskVersion = 0x80;
constexpr uint8_t kAskExpIo = 0x82;

struct Query {
  const char* port;
  uint8_t command;
  std::chrono::milliseconds wait;
  size_t readMax;
};

// The reply as read (possibly empty); nullopt when the port cannot be used.
std::optional<std::vector<uint8_t>> ask(const Query& q) {
  auto port = SerialPort::Open(q.port, kBaud);
  if (!port) return std::nullopt;
  const auto request = VersionRequest(q.command);
  port->Flush();
  if (!port->Write(request)) return std::nullopt;
  // The calling thread is blocked for the whole wait, half a second for the expansion query,
  // before the one read.
  std::this_thread::sleep_for(q.wait);
  return port->Read(q.readMax);
}

// Needs at least at + 2 bytes, which the callers check first. The bytes print in decimal: 1 and 12
// give "1.12".
std::string pair(const std::vector<uint8_t>& reply, size_t at) {
  return std::to_string(reply[at]) + "." + std::to_string(reply[at + 1]);
}

std::string hex(const std::vector<uint8_t>& bytes) {
  std::string out;
  for (uint8_t b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

// A version reply carries the major and minor number in bytes 4 and 5.
constexpr size_t kVersionReplyMin = 6;
// The expansion reply's last pair is in bytes 10 and 11.
constexpr size_t kExpIoReplyMin = 12;

}  // namespace

std::string GetCBVer() {
  auto reply = ask({kSurfacePort, kAskVersion, std::chrono::milliseconds(10), 10});
  return reply && reply->size() >= kVersionReplyMin ? pair(*reply, 4) : "0.0";
}

std::string GetBridgeVer() {
  auto reply = ask({kBridgePort, kAskVersion, std::chrono::milliseconds(50), 10});
  if (!reply) return "0.0";
  LOG_DEBUGF("Read bridge ver {}", hex(*reply));
  return reply->size() >= kVersionReplyMin ? pair(*reply, 4) : "0.0";
}

ExpIoVersions GetExpIoVer() {
  auto reply = ask({kBridgePort, kAskExpIo, std::chrono::milliseconds(500), 128});
  if (!reply) return {};
  LOG_DEBUGF("Read exp io ver {}", hex(*reply));
  if (reply->size() < kExpIoReplyMin) return {};
  return {pair(*reply, 4), pair(*reply, 6), pair(*reply, 8), pair(*reply, 10), ""};
}

}  // namespace cb
