// One MQTT 3.1.1 connection of the load generator: a raw TCP socket, set up
// blocking (CONNECT, SUBSCRIBE) and then driven non-blocking from one event
// loop. Outgoing packets gather in a buffer and leave in as few writes as the
// socket allows; incoming bytes are cut into whole packets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

struct Packet {
  uint8_t type = 0;
  uint8_t flags = 0;
  std::string_view body;  // valid until the next read
};

class MqttLink {
 public:
  // Connects with a clean session and no keep-alive, with Nagle's algorithm
  // off as the phone apps have it; exits the program when refused.
  // With a user name, it logs in with it and the password.
  MqttLink(const std::string& host, uint16_t port, const std::string& clientId, const std::string& username = "",
           const std::string& password = "");
  ~MqttLink();
  MqttLink(const MqttLink&) = delete;
  MqttLink& operator=(const MqttLink&) = delete;

  // Blocking, before the event loop starts: SUBSCRIBE and its SUBACK.
  void Subscribe(const std::string& filter, uint8_t qos);
  // From here on every call returns without waiting.
  void MakeNonBlocking();

  int fd() const { return fd_; }

  // Packets to send are appended here.
  std::string& Out() { return out_; }
  // Bytes ever appended to Out() and ever handed to the kernel: a packet
  // whose end offset is at most Written() has been written.
  uint64_t Appended() const { return outBase_ + out_.size(); }
  uint64_t Written() const { return outBase_ + outHead_; }
  size_t Unwritten() const { return out_.size() - outHead_; }
  // Writes what the socket takes; false when the connection is gone.
  bool Flush();

  // Reads what has arrived and hands each whole packet to onPacket; false
  // when the connection is closed or broken.
  bool ReadPackets(const std::function<void(const Packet&)>& onPacket);

  // Best effort, at the end: DISCONNECT and whatever is still buffered.
  void Disconnect();

 private:
  bool nextPacket(Packet& packet);  // from what is buffered
  bool readBlocking(Packet& packet);
  void writeBlocking(const std::string& data);

  int fd_ = -1;
  std::string clientId_;
  std::vector<char> in_;
  size_t inHead_ = 0;  // first byte not yet cut into a packet
  size_t inTail_ = 0;  // end of what has been read
  std::string out_;
  size_t outHead_ = 0;
  uint64_t outBase_ = 0;  // bytes dropped from the front of out_ once written
};

[[noreturn]] void Die(const std::string& what);

}  // namespace bench
