#include "mqttBroker/vesk-zr56/broker/client.h"

#include <cstring>

#include "logger/logger.h"
#include "mqttBroker/vesk-zr56/broker/broker.h"
#include "mqttBroker/vesk-zr56/broker/handle.h"
#include "mqttBroker/vesk-zr56/broker/session.h"

namespace broker {

namespace {
// A busy client's reads grow up to this, so one read takes in many packets.
constexpr size_t kMaxReadSpace = 256 * 1024;
}

Client::Client(Broker& b, asio::any_io_executor executor, std::string remoteAddress)
    : broker(b),
      executor_(executor),
      deadline_(executor),
      retryTimer_(executor),
      awaitRelTimer_(executor) {
  info.remoteAddress = std::move(remoteAddress);
}

Client::~Client() = default;

void Client::Run() {
  lastPacket_ = std::chrono::steady_clock::now();
  armDeadline(kConnectTimeout);
  readSome();
}

// --- input -------------------------------------------------------------------

asio::mutable_buffer Client::readSpace() {
  if (in_.size() - inEnd_ < readSpace_) {
    // Move the unread part to the front; grow only when that is not enough.
    if (inStart_ > 0) {
      std::memmove(in_.data(), in_.data() + inStart_, inEnd_ - inStart_);
      inEnd_ -= inStart_;
      inStart_ = 0;
    }
    if (in_.size() - inEnd_ < readSpace_) in_.resize(inEnd_ + readSpace_);
  }
  lastReadSpace_ = in_.size() - inEnd_;
  return asio::buffer(in_.data() + inEnd_, lastReadSpace_);
}

void Client::appendReceived(const void* data, size_t size) {
  while (size > 0) {
    auto space = readSpace();
    size_t n = std::min(size, space.size());
    std::memcpy(space.data(), data, n);
    inEnd_ += n;
    data = static_cast<const char*>(data) + n;
    size -= n;
  }
}

void Client::onRead(const error_code& ec, size_t bytes) {
  if (ec) {
    if (!Closing()) CloseClient(broker, shared_from_this(), CloseReason::ReadFailed);
    return;
  }
  inEnd_ += bytes;
  // A read that filled the whole space: more is waiting, read more at once.
  if (bytes == lastReadSpace_ && readSpace_ < kMaxReadSpace) readSpace_ *= 2;
  processPackets();
  if (!Closing()) readSome();
}

void Client::processPackets() {
  while (!Closing()) {
    FixedHeader header;
    auto status = ParseFixedHeader(in_.data() + inStart_, inEnd_ - inStart_, header);
    if (status == FrameStatus::NeedMore) break;
    if (status == FrameStatus::Malformed) {
      LOG_ERROR("Client disconnected due to malformed packet", info.clientId, info.remoteAddress);
      CloseClient(broker, shared_from_this(), CloseReason::Malformed);
      return;
    }
    std::string_view body(reinterpret_cast<const char*>(in_.data() + inStart_ + header.headerLength),
                          header.remainingLength);
    inStart_ += header.headerLength + header.remainingLength;
    lastPacket_ = std::chrono::steady_clock::now();
    HandlePacket(broker, shared_from_this(), header, body);
  }
  if (inStart_ == inEnd_) inStart_ = inEnd_ = 0;
}

// --- keep-alive ----------------------------------------------------------------

void Client::armDeadline(std::chrono::steady_clock::duration after) {
  deadline_.expires_after(after);
  deadline_.async_wait([self = shared_from_this()](const error_code& ec) {
    if (!ec) self->onDeadline();
  });
}

void Client::onDeadline() {
  if (Closing()) return;
  if (!connected) {
    LOG_INFO("No CONNECT in time, connection dropped", info.remoteAddress);
    CloseClient(broker, shared_from_this(), CloseReason::ProtocolError);
    return;
  }
  if (info.keepAlive == 0) return;
  // The deadline is not moved per packet: on expiry, check the last arrival.
  auto limit = std::chrono::milliseconds(info.keepAlive * 1500);
  auto idle = std::chrono::steady_clock::now() - lastPacket_;
  if (idle < limit) {
    armDeadline(limit - idle);
    return;
  }
  LOG_INFO("Client keep-alive expired", info.clientId);
  CloseClient(broker, shared_from_this(), CloseReason::KeepAliveExpired);
}

void Client::StartKeepAlive() {
  deadline_.cancel();
  if (info.keepAlive > 0) armDeadline(std::chrono::milliseconds(info.keepAlive * 1500));
}

// --- output --------------------------------------------------------------------

void Client::startWrite() {
  {
    std::lock_guard lock(outMu_);
    if (transportClosed_) return;
    outgoing_.clear();
    outgoing_.swap(pending_);
  }
  writeSome();
}

void Client::onWritten(const error_code& ec) {
  if (ec) {
    // The read side notices the broken connection and closes the client.
    ShutdownTransport(false);
    return;
  }
  bool close = false, more = false;
  {
    std::lock_guard lock(outMu_);
    if (pending_.empty()) {
      writing_ = false;
      close = closeAfterFlush_;
    } else {
      outgoing_.clear();
      outgoing_.swap(pending_);
      more = true;
    }
  }
  if (close) ShutdownTransport(false);
  if (more) writeSome();
}

void Client::ShutdownTransport(bool flush) {
  asio::post(executor_, [self = shared_from_this(), flush] {
    {
      std::lock_guard lock(self->outMu_);
      if (self->transportClosed_) return;
      if (flush && self->writing_) {
        self->closeAfterFlush_ = true;
        return;
      }
      self->transportClosed_ = true;
    }
    self->deadline_.cancel();
    self->retryTimer_.cancel();
    self->awaitRelTimer_.cancel();
    self->closeTransport();
  });
}

// --- QoS timers ------------------------------------------------------------------

void Client::ArmRetry() {
  if (retryArmed_.exchange(true)) return;
  asio::post(executor_, [self = shared_from_this()] {
    self->retryTimer_.expires_after(kRetryInterval);
    self->retryTimer_.async_wait([self](const error_code& ec) {
      if (!ec) self->onRetryTimer();
    });
  });
}

void Client::onRetryTimer() {
  std::optional<Clock::duration> next;
  {
    std::lock_guard lock(session->mu);
    if (Closing() || session->client.get() != this) return;
    next = RetryInflight(*session, Clock::now());
    if (!next) {
      retryArmed_ = false;
      return;
    }
  }
  retryTimer_.expires_after(*next);
  retryTimer_.async_wait([self = shared_from_this()](const error_code& ec) {
    if (!ec) self->onRetryTimer();
  });
}

void Client::ArmAwaitRel() {
  if (awaitRelArmed_.exchange(true)) return;
  asio::post(executor_, [self = shared_from_this()] {
    self->awaitRelTimer_.expires_after(kAwaitRelTimeout);
    self->awaitRelTimer_.async_wait([self](const error_code& ec) {
      if (!ec) self->onAwaitRelTimer();
    });
  });
}

void Client::onAwaitRelTimer() {
  std::optional<Clock::duration> next;
  {
    std::lock_guard lock(session->mu);
    if (Closing() || session->client.get() != this) return;
    next = ExpireAwaitingRel(*session, Clock::now());
    if (!next) {
      awaitRelArmed_ = false;
      return;
    }
  }
  awaitRelTimer_.expires_after(*next);
  awaitRelTimer_.async_wait([self = shared_from_this()](const error_code& ec) {
    if (!ec) self->onAwaitRelTimer();
  });
}

}  // namespace broker
