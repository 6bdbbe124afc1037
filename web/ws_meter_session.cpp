/*
 * Completes the WebSocket handshake, then alternates between sending the current meter frame and
 * waiting for the next due time. A new write starts after the previous one has finished, so a slow
 * client delays its own frames and queues none. The first failed write is logged and ends the
 * chain, which releases the session.
 */
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <memory>

#include "logger/logger.h"
#include "web/meter_ws_data.h"
#include "web/ws_sessions.h"

namespace web {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

// Twenty frames a second.
constexpr auto kMeterPeriod = std::chrono::milliseconds(50);

class MeterSession : public std::enable_shared_from_this<MeterSession> {
 public:
  explicit MeterSession(beast::tcp_stream stream) : ws_(std::move(stream)), timer_(ws_.get_executor()) {}

  void Start(WsUpgradeRequest request) {
    UseServerTimeouts(ws_);
    ws_.binary(true);
    request_ = std::move(request);
    ws_.async_accept(request_, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return logger::StdLog("upgrade: " + ec.message());
      // The schedule counts from the finished handshake, and the first frame goes out at once.
      self->next_ = std::chrono::steady_clock::now();
      self->send();
    });
  }

 private:
  void send() {
    // The snapshot stays alive, unchanged, until this write is done.
    frame_ = meterWsData.Snapshot();
    ws_.async_write(asio::buffer(*frame_), [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return logger::StdLog("write: " + ec.message());
      self->wait();
    });
  }

  void wait() {
    // A steady rate: a slow send does not push the later frames back.
    const auto now = std::chrono::steady_clock::now();
    next_ += kMeterPeriod;
    // If a send from 0 ms ends at 20, next_ is 50 and the wait is 30 ms. If it ends at 70, next_
    // moves from 50 to 70: the frame goes out at once and the following one is due at 120, with no
    // burst to catch up.
    if (next_ < now) next_ = now;
    timer_.expires_at(next_);
    timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->send();
    });
  }

  websocket::stream<beast::tcp_stream> ws_;
  // Built from the executor of ws_, so ws_ must stay declared before it.
  asio::steady_timer timer_;
  WsUpgradeRequest request_;
  std::shared_ptr<const MeterWsFrameBytes> frame_;
  std::chrono::steady_clock::time_point next_;
};

}  // namespace

void StartMeterSession(beast::tcp_stream stream, WsUpgradeRequest request) {
  std::make_shared<MeterSession>(std::move(stream))->Start(std::move(request));
}

}  // namespace web
