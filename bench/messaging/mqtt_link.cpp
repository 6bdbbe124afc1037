/*
 * Carries MQTT packets over one TCP socket, first with waiting calls for the CONNECT and SUBSCRIBE
 * exchanges, then through buffers that an event loop fills and empties. Both receive paths append
 * to in_ and cut packets with nextPacket, so bytes read past a CONNACK or SUBACK stay there for
 * the next reader. Setup packets are sent directly, while later ones pass through out_ and Flush.
 * Setup failures and malformed input end the program; a connection lost in the loop is reported by
 * a false return.
 */
#include "bench/messaging/mqtt_link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mqttBroker/vesk-zr56/broker/packet.h"

namespace bench {

namespace {
// The least room offered to a recv in ReadPackets.
constexpr size_t kReadChunk = 256 * 1024;
}

void Die(const std::string& what) {
  std::fprintf(stderr, "zr56_bench_changes: %s\n", what.c_str());
  std::exit(1);
}

namespace {

// An MQTT string is two length bytes, high byte first, then the text: 300 bytes of text get the
// prefix 0x01 0x2c. The prefix can express at most 65535.
void appendText(std::string& out, const std::string& text) {
  out.push_back(static_cast<char>(text.size() >> 8));
  out.push_back(static_cast<char>(text.size() & 0xff));
  out += text;
}

// CONNECT with user name and password flags: a clean session, no keep-alive.
std::string connectWithLogin(const std::string& clientId, const std::string& username, const std::string& password) {
  std::string body;
  appendText(body, "MQTT");
  body.push_back(4);  // protocol level 3.1.1
  // User name, password and clean session flags, together 0xC2. They oblige the body to hold
  // client id, user name and password, in that order.
  body.push_back(static_cast<char>(0x80 | 0x40 | 0x02));
  body.append(2, '\0');
  appendText(body, clientId);
  appendText(body, username);
  appendText(body, password);
  std::string out(1, static_cast<char>(broker::CONNECT << 4));
  broker::AppendRemainingLength(out, static_cast<uint32_t>(body.size()));
  return out + body;
}

}  // namespace

MqttLink::MqttLink(const std::string& host, uint16_t port, const std::string& clientId, const std::string& username,
                   const std::string& password)
    : clientId_(clientId) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) Die("socket: " + std::string(std::strerror(errno)));
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) Die("not an IPv4 address: " + host);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    Die("connect " + clientId + ": " + std::strerror(errno));
  std::string connect;
  if (username.empty()) broker::EncodeConnect(connect, clientId, /*cleanSession=*/true, /*keepAlive=*/0);
  else connect = connectWithLogin(clientId, username, password);
  writeBlocking(connect);
  Packet reply;
  if (!readBlocking(reply) || reply.type != broker::CONNACK || reply.body.size() != 2 ||
      reply.body[1] != broker::Accepted)
    Die("no CONNACK accepting " + clientId);
}

MqttLink::~MqttLink() {
  if (fd_ >= 0) ::close(fd_);
}

void MqttLink::Subscribe(const std::string& filter, uint8_t qos) {
  std::string subscribe;
  broker::EncodeSubscribe(subscribe, 1, {filter}, qos);
  writeBlocking(subscribe);
  Packet reply;
  if (!readBlocking(reply) || reply.type != broker::SUBACK || reply.body.size() != 3 ||
      static_cast<uint8_t>(reply.body[2]) == broker::kSubackFailure)
    Die(clientId_ + " could not subscribe to " + filter);
}

void MqttLink::MakeNonBlocking() { ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK); }

bool MqttLink::Flush() {
  while (outHead_ < out_.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a SIGPIPE
    // that would end the process.
    ssize_t n = ::send(fd_, out_.data() + outHead_, out_.size() - outHead_, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      // A full socket is no failure: the rest stays in out_ for a later Flush.
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      return false;
    }
    outHead_ += static_cast<size_t>(n);
  }
  // Drop what has been written once it is the larger part of the buffer.
  if (outHead_ == out_.size() || outHead_ > out_.size() / 2) {
    // outBase_ grows by exactly what is erased, so Written() and Appended() do not move and
    // offsets noted earlier stay valid. With 100 bytes buffered and 60 written, 40 remain,
    // outHead_ returns to 0 and outBase_ rises by 60.
    outBase_ += outHead_;
    out_.erase(0, outHead_);
    outHead_ = 0;
  }
  return true;
}

// Leaves inHead_ where it is when the bytes do not yet make a whole packet. The body points into
// in_, so it is good only until that buffer is moved or resized.
bool MqttLink::nextPacket(Packet& packet) {
  broker::FixedHeader header;
  auto status =
      broker::ParseFixedHeader(reinterpret_cast<const uint8_t*>(in_.data()) + inHead_, inTail_ - inHead_, header);
  if (status == broker::FrameStatus::Malformed) Die(clientId_ + ": malformed packet from the broker");
  if (status != broker::FrameStatus::Complete) return false;
  packet.type = header.type;
  packet.flags = header.flags;
  packet.body = std::string_view(in_.data() + inHead_ + header.headerLength, header.remainingLength);
  inHead_ += header.headerLength + header.remainingLength;
  return true;
}

// A recv that fills less than the room offered ends the loop, which saves a further call just to
// learn that nothing is left. The move at the top of each pass overwrites bodies handed out
// before, so onPacket must copy what it wants to keep.
bool MqttLink::ReadPackets(const std::function<void(const Packet&)>& onPacket) {
  for (;;) {
    // Keep only the unfinished tail of what was read before, and room to read.
    if (inHead_ > 0) {
      std::memmove(in_.data(), in_.data() + inHead_, inTail_ - inHead_);
      inTail_ -= inHead_;
      inHead_ = 0;
    }
    if (in_.size() - inTail_ < kReadChunk) in_.resize(inTail_ + kReadChunk);
    const size_t room = in_.size() - inTail_;
    ssize_t n = ::recv(fd_, in_.data() + inTail_, room, 0);
    if (n == 0) return false;
    // Nothing to read, or an interrupted call, leaves the connection in use; other errors count as
    // broken.
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    inTail_ += static_cast<size_t>(n);
    Packet packet;
    while (nextPacket(packet)) onPacket(packet);
    if (static_cast<size_t>(n) < room) return true;  // drained
  }
}

void MqttLink::Disconnect() {
  out_.push_back(static_cast<char>(broker::DISCONNECT << 4));
  out_.push_back(0);
  Flush();
  ::shutdown(fd_, SHUT_WR);
}

bool MqttLink::readBlocking(Packet& packet) {
  // Buffered bytes are tried before the socket, since an earlier recv may already have brought the
  // next packet.
  while (!nextPacket(packet)) {
    if (in_.size() - inTail_ < 4096) in_.resize(inTail_ + 4096);
    ssize_t n = ::recv(fd_, in_.data() + inTail_, in_.size() - inTail_, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    inTail_ += static_cast<size_t>(n);
  }
  return true;
}

// Bypasses out_, so Appended() and Written() do not count these bytes.
void MqttLink::writeBlocking(const std::string& data) {
  for (size_t done = 0; done < data.size();) {
    ssize_t n = ::send(fd_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Die("send to the broker: " + std::string(std::strerror(errno)));
    done += static_cast<size_t>(n);
  }
}

}  // namespace bench
