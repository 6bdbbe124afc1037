// One client connection, independent of its transport (TCP, TLS, WebSocket).
// Its chain runs on its own strand in this order: read bytes, cut them into
// packets, hand each packet to its handler, read again. Output is queued
// from any thread and written by one write at a time.
#pragma once

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "mqttBroker/vesk-zr56/broker/client_output_queue.h"
#include "mqttBroker/vesk-zr56/broker/client_read_buffer.h"
#include "mqttBroker/vesk-zr56/broker/message.h"
#include "mqttBroker/vesk-zr56/broker/packet.h"

namespace broker {

namespace asio = boost::asio;
using boost::system::error_code;

struct Broker;
struct Session;
class ClientRights;

enum class CloseReason {
  ReadFailed,        // peer closed, network error
  KeepAliveExpired,  // no packet within 1.5 times the keep-alive
  Malformed,         // a packet broke the wire format or a field rule
  ProtocolError,     // a well-formed packet out of place (first not CONNECT, second CONNECT)
  Refused,           // CONNACK with a refusal was sent
  Disconnect,        // DISCONNECT packet
  TakenOver,         // a new connection with the same client ID
  Kicked,            // closed through the management interface
};

struct ConnectionInfo {
  std::string clientId;
  std::string username;
  uint16_t keepAlive = 0;
  bool cleanSession = true;
  std::unique_ptr<Will> will;  // held apart: most clients have none
  std::string remoteAddress;
  std::shared_ptr<ClientRights> rights;  // topic rights to check; null: none
  // The user name the password file proved; none for a client without a
  // login, and for any name while logins are off (nothing proves it then).
  std::optional<std::string> login;
  bool loginWaiting = false;  // strand only: a CONNECT waits to be handled again
};

// A client that has not sent CONNECT within this time is dropped.
constexpr auto kConnectTimeout = std::chrono::seconds(10);
// The largest packet before CONNECT is accepted: room for any client ID,
// login and a will of some size, and little for a connection that never logs in.
constexpr size_t kMaxConnectPacketSize = 64 * 1024;

class Client : public std::enable_shared_from_this<Client> {
 public:
  Client(Broker& broker, asio::any_io_executor executor, std::string remoteAddress);
  virtual ~Client();

  // Starts the read chain; the transport's handshakes are done.
  void Run();

  // A client inside the broker's process: trusted, its ID reserved.
  virtual bool InProcess() const { return false; }

  // A receiver that takes a message as it is, without a packet exchange (an
  // in-process consumer): true when taken. from is the publishing client, if
  // any. Runs on the publisher's thread with the receiving session's lock held.
  virtual bool TakeMessage(const Message&, const std::shared_ptr<Client>& /*from*/) { return false; }

  // Queues output from any thread: encode appends packets to the buffer.
  template <class Encode>
  void Send(Encode&& encode) {
    enqueue(std::forward<Encode>(encode), false);
  }

  // Like Send, for a message that may be lost (QoS 0): dropped while the
  // client's queued output is over its limit.
  template <class Encode>
  void SendDroppable(Encode&& encode) {
    enqueue(std::forward<Encode>(encode), true);
  }

  // Like Send; returns the position in the output just past what encode
  // appended, for Written.
  template <class Encode>
  uint64_t SendMarked(Encode&& encode) {
    return enqueue(std::forward<Encode>(encode), false);
  }

  // Whether every output byte before the mark has been written (any thread).
  bool Written(uint64_t mark);
  // Output bytes queued or being written (for tests and benchmarks).
  size_t QueuedOutput();

  // Whether a window bounds the QoS 1 and 2 messages in flight to this
  // client: a peer that can stop reading holds them.
  virtual bool WindowBounded() const { return true; }

  // Reads again after the broker's read pause (any thread).
  void ResumeReading();

  // A consumer of this client's publications lags behind it: reading stops
  // after the packets already read, until ReleaseHold (any thread).
  void HoldReading();
  void ReleaseHold();

  // Strand only, once connected: packets up to the broker's limit are taken.
  void AcceptFullPackets();

  // Runs fn on the strand at that time (a CONNECT whose login must wait).
  void RunAt(std::chrono::steady_clock::time_point when, std::function<void()> fn);

  // After CONNECT: the read deadline becomes 1.5 times the keep-alive.
  void StartKeepAlive();

  // Arm the in-flight retry and the awaiting-release expiry timers (any thread).
  void ArmRetry();
  void ArmAwaitRel();

  bool Closing() const { return closing_.load(std::memory_order_acquire); }
  // The first caller gets true and does the closing.
  bool BeginClose() { return !closing_.exchange(true, std::memory_order_acq_rel); }
  // Closes the transport on the strand; with flush, after queued output is written.
  void ShutdownTransport(bool flush);

  Broker& broker;
  // Tells this connection apart from every other in the process, before and
  // after it ends (a client ID can be taken over).
  const uint64_t serial;
  // Filled from CONNECT on the strand before the client becomes reachable
  // through its session; read-only afterwards.
  ConnectionInfo info;
  std::shared_ptr<Session> session;
  std::atomic<bool> connected{false};

 protected:
  // Transport: read, then hand the bytes to onRead (they may sit in a buffer
  // the transport reuses: they are handled before onRead returns); write
  // outgoing() then call onWritten; close the stream.
  virtual void readSome() = 0;
  virtual void writeSome() = 0;
  virtual void closeTransport() = 0;

  // Handles the bytes, then closes on an error or reads again.
  void onRead(const error_code& ec, const uint8_t* data, size_t size);
  void onWritten(const error_code& ec);
  // Strand only: the running write's bytes.
  const std::string& outgoing() const { return out_.Writing(); }
  // Strand only: the largest packet the next read may hold.
  size_t maxPacket() const { return in_.MaxPacket(); }

  asio::any_io_executor executor_;

 private:
  template <class Encode>
  uint64_t enqueue(Encode&& encode, bool droppable) {
    bool start;
    uint64_t mark;
    {
      std::lock_guard lock(outMu_);
      if (transportClosed_) return 0;
      if (droppable && !admitDroppable()) return 0;
      encode(out_.Pending());
      mark = out_.End();
      start = !writeActive_;
      writeActive_ = true;
    }
    if (start) asio::post(executor_, [self = shared_from_this()] { self->startWrite(); });
    return mark;
  }
  // outMu_ held: whether a droppable message goes in now; logs an overflow's start.
  bool admitDroppable();

  // A timer of the QoS exchanges (in-flight retry, awaiting-release expiry).
  // Made when an exchange needs it, freed when none is pending: most clients
  // never have one.
  struct QosTimer {
    std::atomic<bool> armed{false};
    std::unique_ptr<asio::steady_timer> timer;  // strand only
  };
  // With session->mu held: does what is due, returns the time until the next.
  using QosTimerStep = std::optional<std::chrono::steady_clock::duration> (*)(Session&,
                                                                              std::chrono::steady_clock::time_point);
  void armQosTimer(QosTimer& t, std::chrono::steady_clock::duration first, QosTimerStep step);
  void startQosTimer(QosTimer& t, std::chrono::steady_clock::duration after, QosTimerStep step);
  void onQosTimer(QosTimer& t, QosTimerStep step);

  // True when what was read held a publication.
  bool handleReceived(const uint8_t* data, size_t size);
  // After a read with a publication: true when a hold is pending, and reading stops.
  bool parkForConsumer();
  void readUnlessOutputFull();
  void startWrite();
  void armDeadline(std::chrono::steady_clock::duration after);
  void onDeadline();
  void releaseIdleOutput();

  // Input, strand only: the start of a packet not complete yet.
  ClientReadBuffer in_;
  std::chrono::steady_clock::time_point lastPacket_;

  // Output.
  std::mutex outMu_;
  ClientOutputQueue out_;         // guarded by outMu_; its write buffer is read by the strand during a write
  bool writeActive_ = false;      // guarded by outMu_: a write is posted or running
  bool transportClosed_ = false;  // guarded by outMu_
  bool closeAfterFlush_ = false;  // guarded by outMu_
  bool readHeld_ = false;         // guarded by outMu_: reading waits for the output to drain

  std::atomic<bool> closing_{false};
  // HoldReading's state: reading, a hold pending, or parked until ReleaseHold.
  enum ConsumerHold : int { Reading, HoldPending, Parked };
  std::atomic<int> consumerHold_{Reading};
  asio::steady_timer deadline_;
  QosTimer retry_;
  QosTimer awaitRel_;
};

}  // namespace broker
