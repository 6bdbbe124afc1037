/*
 * Opens one TCP acceptor, for IPv6 and IPv4 together or for IPv4 alone, and keeps a single accept
 * pending on it. Setup is synchronous and ends the process if opening, binding or listening fails.
 * After that the accept handler passes the socket on and starts the next accept. The pending
 * handler owns the listener, and nothing is accepted until the caller runs the io_context.
 */
#include "web/listener.h"

#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdlib>

#include "logger/logger.h"

namespace web {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

[[noreturn]] void failListen(const char* what, unsigned short port, const boost::system::error_code& ec) {
  logger::StdLog(fmt::format("listen tcp :{}: {}: {}", port, what, ec.message()));
  // Other tasks are running: end without running static destructors under them.
  std::_Exit(1);
}

struct Listener : std::enable_shared_from_this<Listener> {
  Listener(asio::io_context& io, std::function<void(tcp::socket)> handler)
      : acceptor(io), onConnection(std::move(handler)) {}

  void Accept() {
    acceptor.async_accept([self = shared_from_this()](boost::system::error_code ec, tcp::socket socket) {
      if (!ec) {
        self->onConnection(std::move(socket));
        self->Accept();
        return;
      }
      // Out of descriptors or the like: pause rather than spin on the error.
      self->retry.expires_after(std::chrono::milliseconds(100));
      // This handler holds the listener during the pause, when no accept is pending to keep it
      // alive.
      self->retry.async_wait([self](boost::system::error_code) { self->Accept(); });
    });
  }

  tcp::acceptor acceptor;
  // Built from acceptor's executor, so acceptor must stay declared first.
  asio::steady_timer retry{acceptor.get_executor()};
  std::function<void(tcp::socket)> onConnection;
};

}  // namespace

void ListenOrExit(asio::io_context& io, unsigned short port, std::function<void(tcp::socket)> onConnection) {
  auto listener = std::make_shared<Listener>(io, std::move(onConnection));
  boost::system::error_code ec;
  tcp::endpoint endpoint(tcp::v6(), port);
  listener->acceptor.open(endpoint.protocol(), ec);
  if (!ec) {
    // Must come before bind. A failure here does not fall back to IPv4 but ends the process below.
    listener->acceptor.set_option(asio::ip::v6_only(false), ec);
  } else {
    // No IPv6 on this host: all IPv4 interfaces.
    endpoint = tcp::endpoint(tcp::v4(), port);
    listener->acceptor.open(endpoint.protocol(), ec);
  }
  if (ec) failListen("socket", port, ec);
  // Lets a restarted process bind while old connections are in TIME_WAIT. Failure is not fatal:
  // bind overwrites ec.
  listener->acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  listener->acceptor.bind(endpoint, ec);
  if (ec) failListen("bind", port, ec);
  listener->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) failListen("listen", port, ec);
  listener->Accept();
}

}  // namespace web
