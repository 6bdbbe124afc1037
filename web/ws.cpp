/*
 * Accepts connections on the WebSocket port and routes their HTTP requests by path. A session
 * alternates between reading a request and answering it, until a path match moves its stream and
 * request into an endpoint session or the connection ends. The pending handler keeps the session
 * alive. One thread runs the io_context, so the handlers never overlap and the sessions need no
 * locks.
 */
#include "web/ws.h"

#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <memory>
#include <string>

#include "web/listener.h"
#include "web/ws_sessions.h"

namespace web {
namespace {

// Standard output carries these lines whatever the log settings.
void printLine(const std::string& line) {
  const std::string text = line + "\n";
  [[maybe_unused]] ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
}

// Reads requests until one is handed to a WebSocket endpoint; every other
// path is answered 200 with an empty body.
class RouterSession : public std::enable_shared_from_this<RouterSession> {
 public:
  explicit RouterSession(tcp::socket socket) : stream_(std::move(socket)) {}

  void Start() { read(); }

 private:
  void read() {
    // Clears the previous request's fields and body. buffer_ is kept, as it may already hold the
    // start of the next request.
    request_ = {};
    // The deadline also covers the response write, until the next read sets a new one.
    stream_.expires_after(kRequestTimeout);
    http::async_read(stream_, buffer_, request_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (!ec) self->route();
    });
  }

  void route() {
    // target and path are views into request_, so the comparisons must be finished before it is
    // moved away.
    const auto target = request_.target();
    const auto path = target.substr(0, target.find('?'));
    if (path == "/meter") return StartMeterSession(std::move(stream_), std::move(request_));
    if (path == "/echo") return StartEchoSession(std::move(stream_), std::move(request_));
    home();
  }

  void home() {
    printLine("Websocket server" + std::string(request_[http::field::host]));
    // Shared with the handler because async_write keeps just a reference to the message until it
    // completes.
    auto res = std::make_shared<http::response<http::empty_body>>(http::status::ok, request_.version());
    res->keep_alive(request_.keep_alive());
    res->content_length(0);
    http::async_write(stream_, *res, [self = shared_from_this(), res](beast::error_code ec, size_t) {
      if (ec || !res->keep_alive()) {
        beast::error_code ignored;
        self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        return;
      }
      self->read();
    });
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  WsUpgradeRequest request_;
};

}  // namespace

void StartRouterSession(tcp::socket socket) { std::make_shared<RouterSession>(std::move(socket))->Start(); }

void wsServer() {
  printLine("Websocket server");
  asio::io_context io;
  ListenOrExit(io, kWebSocketPort, StartRouterSession);
  // The listener always has an accept or a retry timer pending, which keeps run from returning.
  io.run();
}

}  // namespace web
