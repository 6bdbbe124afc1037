/*
 * Runs one client connection: received bytes become packets for HandlePacket, queued output is
 * written, and silent or broken connections are closed. Reading is a chain in which onRead starts
 * the next read unless a full output queue, a consumer hold or the broker's read pause stops it;
 * whoever lifts the stop must restart the chain. Writing is a second chain from startWrite through
 * onWritten, with its state guarded by outMu_. Pending handlers hold a shared pointer to the
 * client, so it outlives them.
 */
#include "mqttBroker/vesk-zr56/broker/client.h"

#include <algorithm>
#include <exception>

#include "logger/logger.h"
#include "mqttBroker/vesk-zr56/broker/broker.h"
#include "mqttBroker/vesk-zr56/broker/handle.h"
#include "mqttBroker/vesk-zr56/broker/session.h"

namespace broker {

namespace {
// Incremented before use, so the first client gets 1. It is atomic because clients may be
// constructed on different threads.
std::atomic<uint64_t> lastSerial{0};
}  // namespace

Client::Client(Broker& b, asio::any_io_executor executor, std::string remoteAddress)
    : broker(b), serial(++lastSerial), executor_(executor), deadline_(executor) {
  info.remoteAddress = std::move(remoteAddress);
  // Until its CONNECT is accepted a client gets the smaller of the two limits; AcceptFullPackets
  // then raises it to the broker's.
  in_.SetMaxPacket(std::min(kMaxConnectPacketSize, broker.maxPacketSize));
}

Client::~Client() = default;

// The client must already be owned by a shared_ptr, since armDeadline calls shared_from_this; the
// constructor could not do this work.
void Client::Run() {
  lastPacket_ = std::chrono::steady_clock::now();
  armDeadline(kConnectTimeout);
  readSome();
}

// --- input -------------------------------------------------------------------

void Client::onRead(const error_code& ec, const uint8_t* data, size_t size) {
  // Bytes that came with an error (the peer sent and closed) are handled first.
  const bool published = size > 0 && !Closing() && handleReceived(data, size);
  // An error ends the read chain: no further read is started, whether or not the client was
  // closing already.
  if (ec) {
    if (!Closing()) CloseClient(broker, shared_from_this(), CloseReason::ReadFailed);
    return;
  }
  // Only publishers are held back: a client that only acknowledges (an app
  // taking the echoes) must go on reading, or the deliveries to it would stall
  // and the backlog would drain slower still.
  if (!Closing() && !(published && (parkForConsumer() || broker.readPause.Park(shared_from_this()))))
    readUnlessOutputFull();
}

// A client that sends but does not read (its acknowledgements pile up) is
// read again once its output has drained to half the limit.
void Client::readUnlessOutputFull() {
  {
    // The test and readHeld_ share one lock with onWritten. Otherwise the output could drain
    // between the two, and nobody would start the read again.
    std::lock_guard lock(outMu_);
    if (out_.Queued() > kMaxQueuedOutputBytes) {
      readHeld_ = true;
      return;
    }
  }
  readSome();
}

void Client::ResumeReading() {
  // Posted to the client's executor, so other threads may call it. Closing is tested when the
  // handler runs, as the client may have closed in between.
  asio::post(executor_, [self = shared_from_this()] {
    if (!self->Closing()) self->readUnlessOutputFull();
  });
}

void Client::HoldReading() {
  int reading = Reading;
  // Changes Reading only: a hold that is pending or already parked stays as it is. The read under
  // way is not interrupted; the hold takes effect in parkForConsumer.
  consumerHold_.compare_exchange_strong(reading, HoldPending, std::memory_order_acq_rel);
}

void Client::ReleaseHold() {
  // Only Parked means that the chain has stopped. Resuming from HoldPending would start a second
  // read beside the one still running.
  if (consumerHold_.exchange(Reading, std::memory_order_acq_rel) == Parked) ResumeReading();
}

bool Client::parkForConsumer() {
  int pending = HoldPending;
  // Fails when no hold is pending or it was released just before, and reading goes on. A release
  // after the change finds Parked and resumes, so neither order loses the restart.
  return consumerHold_.compare_exchange_strong(pending, Parked, std::memory_order_acq_rel);
}

bool Client::handleReceived(const uint8_t* data, size_t size) {
  // Keeps the client alive through the whole call, even if handling a packet drops the other
  // references to it.
  auto self = shared_from_this();
  bool published = false;
  auto result = in_.Feed(data, size, [&](const FixedHeader& header, std::string_view body) {
    lastPacket_ = std::chrono::steady_clock::now();
    published = published || header.type == static_cast<uint8_t>(PacketType::PUBLISH);
    try {
      HandlePacket(broker, self, header, body);
    } catch (const std::exception& e) {
      // One bad packet costs its connection, never the broker's thread.
      LOG_ERROR("Client packet failed, connection closed", info.clientId, info.remoteAddress, int(header.type),
                e.what());
      CloseClient(broker, self, CloseReason::Malformed);
    }
    // Raised inside the callback because bytes of the next packets may have come with the CONNECT.
    // While connected is false the smaller limit stays.
    if (header.type == CONNECT && connected) AcceptFullPackets();
    return !Closing();
  });
  if (result == ClientReadBuffer::Result::Malformed && !Closing()) {
    LOG_ERROR("Client disconnected due to malformed packet", info.clientId, info.remoteAddress);
    CloseClient(broker, self, CloseReason::Malformed);
  }
  if (result == ClientReadBuffer::Result::TooLarge && !Closing()) {
    LOG_WARN("Client disconnected, its packet is larger than allowed", info.clientId, info.remoteAddress, in_.Refused(),
             in_.MaxPacket());
    CloseClient(broker, self, CloseReason::Malformed);
  }
  return published;
}

void Client::AcceptFullPackets() { in_.SetMaxPacket(broker.maxPacketSize); }

void Client::RunAt(std::chrono::steady_clock::time_point when, std::function<void()> fn) {
  auto timer = std::make_shared<asio::steady_timer>(executor_, when);
  // The handler's copy of timer keeps it alive until it fires; without it the timer would be
  // destroyed on return and the wait cancelled. ShutdownTransport does not cancel this timer, so
  // fn may run after the client has closed.
  timer->async_wait([timer, fn = std::move(fn)](const error_code& ec) {
    if (!ec) fn();
  });
}

// --- keep-alive ----------------------------------------------------------------

void Client::armDeadline(std::chrono::steady_clock::duration after) {
  // Setting a new expiry cancels a wait still pending; its handler then gets an error and does
  // nothing.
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
  // With a keep-alive of 60 seconds the limit is 90. If the last packet came 20 seconds ago, the
  // timer is set for the remaining 70, so a silent client is closed about 90 seconds after its
  // last packet.
  if (idle < limit) {
    releaseIdleOutput();
    armDeadline(limit - idle);
    return;
  }
  LOG_INFO("Client keep-alive expired", info.clientId);
  CloseClient(broker, shared_from_this(), CloseReason::KeepAliveExpired);
}

// Called now and then (with the keep-alive check): a quiet client's output
// buffers go, a busy one keeps them between writes.
void Client::releaseIdleOutput() {
  std::lock_guard lock(outMu_);
  // An active write still uses the buffers, so they may go only between writes.
  if (!writeActive_) out_.ReleaseIdle();
}

void Client::StartKeepAlive() {
  // Ends the wait for the CONNECT. With a keep-alive of 0 no new deadline replaces it, and silence
  // no longer closes the client.
  deadline_.cancel();
  if (info.keepAlive > 0) armDeadline(std::chrono::milliseconds(info.keepAlive * 1500));
}

// --- output --------------------------------------------------------------------

void Client::startWrite() {
  {
    std::lock_guard lock(outMu_);
    if (transportClosed_) return;
    out_.TakeForWrite();
  }
  writeSome();
}

void Client::onWritten(const error_code& ec) {
  if (ec) {
    // The read side notices the broken connection and closes the client.
    ShutdownTransport(false);
    return;
  }
  bool close = false, more = false, read = false;
  size_t dropped;
  {
    std::lock_guard lock(outMu_);
    dropped = out_.WriteDone();
    // Waiting for half the limit keeps reading from stopping and starting around the limit with
    // each write.
    if (readHeld_ && out_.Queued() <= kMaxQueuedOutputBytes / 2) {
      readHeld_ = false;
      read = true;
    }
    more = out_.TakeForWrite();
    if (!more) {
      // Cleared under the same lock that found the queue empty. A close put off by
      // ShutdownTransport is due only now, when nothing is left to write.
      writeActive_ = false;
      close = closeAfterFlush_;
    }
  }
  if (dropped > 0) LOG_WARN("Client reads again, QoS 0 messages dropped while it lagged:", info.clientId, dropped);
  if (close) ShutdownTransport(false);
  if (read && !Closing()) readSome();
  if (more) writeSome();
}

bool Client::Written(uint64_t mark) {
  std::lock_guard lock(outMu_);
  return out_.Written() >= mark;
}

size_t Client::QueuedOutput() {
  std::lock_guard lock(outMu_);
  return out_.Queued();
}

// Reads out_ without locking, so the caller must hold outMu_. Only the first drop is logged here;
// onWritten reports the count once the client has caught up.
bool Client::admitDroppable() {
  auto admit = out_.AdmitDroppable();
  if (admit == ClientOutputQueue::Admit::DropFirst)
    LOG_WARN("Client does not keep up, its queued output is over the limit; QoS 0 messages to it are dropped",
             info.clientId, out_.Queued(), kMaxQueuedOutputBytes);
  return admit == ClientOutputQueue::Admit::Yes;
}

void Client::ShutdownTransport(bool flush) {
  asio::post(executor_, [self = shared_from_this(), flush] {
    {
      std::lock_guard lock(self->outMu_);
      if (self->transportClosed_) return;
      // A flush lets the active write chain finish: onWritten sees closeAfterFlush_ and calls
      // again without flush. A write error closes at once, as it also calls without flush.
      if (flush && self->writeActive_) {
        self->closeAfterFlush_ = true;
        return;
      }
      // Set once under the lock, so repeated calls end above and closeTransport runs a single
      // time.
      self->transportClosed_ = true;
    }
    self->deadline_.cancel();
    for (auto* t : {&self->retry_, &self->awaitRel_})
      if (t->timer) t->timer->cancel();
    self->closeTransport();
  });
}

// --- QoS timers ------------------------------------------------------------------

void Client::ArmRetry() { armQosTimer(retry_, kRetryInterval, RetryInflight); }

void Client::ArmAwaitRel() { armQosTimer(awaitRel_, kAwaitRelTimeout, ExpireAwaitingRel); }

void Client::armQosTimer(QosTimer& t, Clock::duration first, QosTimerStep step) {
  // Only the call that turns armed on posts a start; further calls while the timer runs cost one
  // exchange. The reference to t stays valid because the handler holds the client that owns it.
  if (t.armed.exchange(true)) return;
  asio::post(executor_, [self = shared_from_this(), &t, first, step] { self->startQosTimer(t, first, step); });
}

void Client::startQosTimer(QosTimer& t, Clock::duration after, QosTimerStep step) {
  // Made on first use, so a client without pending QoS exchanges carries no timer.
  if (!t.timer) t.timer = std::make_unique<asio::steady_timer>(executor_);
  t.timer->expires_after(after);
  t.timer->async_wait([self = shared_from_this(), &t, step](const error_code& ec) {
    if (!ec) self->onQosTimer(t, step);
  });
}

void Client::onQosTimer(QosTimer& t, QosTimerStep step) {
  std::optional<Clock::duration> next;
  {
    std::lock_guard lock(session->mu);
    // After a takeover the session belongs to another client, whose own timers serve it. armed
    // stays true here, so this client starts no further timer of this kind.
    if (Closing() || session->client.get() != this) return;
    next = step(*session, Clock::now());
    // Cleared under the session's lock, the one step ran under: an exchange added under that lock
    // afterwards finds armed false and can start the timer again.
    if (!next) t.armed = false;
  }
  // Nothing pending: the timer goes until the next exchange (an arm posted
  // meanwhile runs after this handler and makes a new one).
  if (!next) {
    t.timer.reset();
    return;
  }
  startQosTimer(t, *next, step);
}

}  // namespace broker
