/*
 * Completes the WebSocket handshake and then echoes messages one at a time. Reading and writing
 * alternate: the next read starts after the previous echo has been written, so one buffer serves
 * both. An error at any stage is logged and starts nothing further, which releases the session and
 * its connection.
 */
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <memory>

#include "logger/logger.h"
#include "web/ws_sessions.h"

namespace web {
namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;

// The implementation's own limit is 16 MB a message, held per connection
// until it is echoed; an echo is for short diagnostics.
constexpr size_t kEchoMessageMax = 64 * 1024;

class EchoSession : public std::enable_shared_from_this<EchoSession> {
 public:
  explicit EchoSession(beast::tcp_stream stream) : ws_(std::move(stream)) {}

  void Start(WsUpgradeRequest request) {
    UseServerTimeouts(ws_);
    // A message above 65536 bytes makes the read fail, which ends the session.
    ws_.read_message_max(kEchoMessageMax);
    // Kept as a member because async_accept refers to the request until its handler runs.
    request_ = std::move(request);
    ws_.async_accept(request_, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return logger::StdLog("upgrade: " + ec.message());
      self->read();
    });
  }

 private:
  void read() {
    // async_read appends, so without this the next echo would repeat the earlier message.
    buffer_.clear();
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return logger::StdLog("read: " + ec.message());
      self->echo();
    });
  }

  void echo() {
    const bool text = ws_.got_text();
    logger::StdLog(fmt::format("recv: {} {}", text ? 1 : 2, beast::buffers_to_string(buffer_.data())));
    // The type setting persists on the stream, so it is set again for each message before writing.
    ws_.text(text);
    ws_.async_write(buffer_.data(), [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return logger::StdLog("write: " + ec.message());
      self->read();
    });
  }

  websocket::stream<beast::tcp_stream> ws_;
  WsUpgradeRequest request_;
  beast::flat_buffer buffer_;
};

}  // namespace

void StartEchoSession(beast::tcp_stream stream, WsUpgradeRequest request) {
  std::make_shared<EchoSession>(std::move(stream))->Start(std::move(request));
}

}  // namespace web
