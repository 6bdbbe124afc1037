/*
 * Opens one listening TCP socket and keeps accepting on it. ServeTcp resolves, opens, binds and
 * listens in the caller's thread, then posts the first accept to the acceptor's strand. From there
 * each completed accept hands over its socket and starts the next, so one accept is pending at a
 * time. The pending handlers hold the loop by shared_ptr and are its only owners once ServeTcp has
 * returned.
 */
#include "mqttBroker/vesk-zr56/broker/http_listen.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "logger/logger.h"
#include "mqttBroker/vesk-zr56/broker/server.h"

namespace broker {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;

struct AcceptLoop : std::enable_shared_from_this<AcceptLoop> {
  AcceptLoop(Server& server, SocketHandler serve)
      : server(server),
        serve(std::move(serve)),
        acceptor(asio::make_strand(server.io())),
        timer(acceptor.get_executor()) {}

  void accept() {
    acceptor.async_accept(asio::make_strand(server.io()),
                          [self = shared_from_this()](const error_code& ec, tcp::socket s) {
                            if (ec) {
                              // A closed acceptor ends the loop: no new handler is queued, so the
                              // last reference goes with this one.
                              if (ec == asio::error::operation_aborted) return;
                              // Out of descriptors and the like: wait a little rather than spin.
                              LOG_ERROR(fmt::format("Accept error: {}", ec.message()));
                              self->timer.expires_after(std::chrono::milliseconds(100));
                              self->timer.async_wait([self](const error_code&) { self->accept(); });
                              return;
                            }
                            self->serve(std::move(s));
                            self->accept();
                          });
  }

  // Held by reference, so the server must outlive the loop and its handlers.
  Server& server;
  SocketHandler serve;
  tcp::acceptor acceptor;
  // Shares the acceptor's strand, so a retry cannot run alongside an accept handler.
  asio::steady_timer timer;
};

}  // namespace

bool ServeTcp(Server& server, const std::string& host, const std::string& port, SocketHandler serve) {
  auto loop = std::make_shared<AcceptLoop>(server, std::move(serve));
  error_code ec;
  tcp::resolver resolver(server.io());
  auto results = resolver.resolve(host, port, tcp::resolver::passive, ec);
  // Guards the dereference of begin() below, which an empty result would make invalid.
  if (!ec && results.empty()) ec = asio::error::host_not_found;
  if (!ec) {
    // Listens on the first resolved address only, even when the name has several.
    tcp::endpoint ep = *results.begin();
    loop->acceptor.open(ep.protocol(), ec);
    if (!ec) loop->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) loop->acceptor.bind(ep, ec);
    if (!ec) loop->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  }
  if (ec) {
    LOG_ERROR("ListenAndServe:", host + ":" + port, ec.message());
    return false;
  }
  // Posted rather than called, because other threads may run the io context and the acceptor is to
  // be used from its strand only.
  asio::post(loop->acceptor.get_executor(), [loop] { loop->accept(); });
  return true;
}

}  // namespace broker
