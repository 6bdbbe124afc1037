// The MQTT listener over TCP or TLS. A port that cannot be opened is tried
// again every second; accept errors that pass (no descriptors, aborted
// handshakes) pause accepting for a while, any other is logged and ignored.
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <cerrno>

#include "logger/logger.h"
#include "mqttBroker/vesk-zr56/broker/client_stream.h"
#include "mqttBroker/vesk-zr56/broker/remote_address.h"
#include "mqttBroker/vesk-zr56/broker/server.h"

namespace broker {
namespace {

using asio::ip::tcp;
using namespace std::chrono_literals;

// An errno number has its meaning only within the system category; the same number in another
// category is a different error, so that is ruled out first.
bool temporaryAcceptError(const error_code& ec) {
  if (ec.category() != boost::system::system_category()) return false;
  switch (ec.value()) {
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
    case ECONNABORTED:
    case ECONNRESET:
    case EINTR:
    case EAGAIN:
    case ETIMEDOUT:
    case EPROTO: return true;
    default: return false;
  }
}

// Open repeats itself through timer_ until the port listens, then accept and onAccept take turns.
// The one timer serves both the reopening wait and the pause after an accept error; the two cannot
// overlap, as accepting starts only after Open succeeds. Whichever handler is pending keeps the
// object alive through its shared_ptr.
class MqttListener : public std::enable_shared_from_this<MqttListener> {
 public:
  MqttListener(Server& server, std::string host, std::string port, bool tls)
      : server_(server),
        host_(std::move(host)),
        port_(std::move(port)),
        tls_(tls),
        acceptor_(asio::make_strand(server.io())),
        timer_(acceptor_.get_executor()) {}

  asio::any_io_executor executor() { return acceptor_.get_executor(); }

  // Each step runs only if the ones before it left ec clear, so a failure anywhere ends in the
  // same retry. The name is resolved anew on each try, which picks up an address that appears
  // later.
  void Open() {
    error_code ec;
    tcp::resolver resolver(server_.io());
    auto results = resolver.resolve(host_, port_, tcp::resolver::passive, ec);
    if (!ec && results.empty()) ec = asio::error::host_not_found;
    if (!ec) {
      tcp::endpoint ep = *results.begin();
      acceptor_.open(ep.protocol(), ec);
      if (!ec) acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
      if (!ec) acceptor_.bind(ep, ec);
      if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    }
    if (ec) {
      LOG_ERROR("Error listening on", host_ + ":" + port_, ec.message());
      error_code ignored;
      // A failed bind or listen leaves the acceptor open, and open() on an open acceptor fails, so
      // without this close no retry could succeed.
      acceptor_.close(ignored);
      timer_.expires_after(1s);
      timer_.async_wait([self = shared_from_this()](const error_code& e) {
        if (!e) self->Open();
      });
      return;
    }
    LOG_INFO("Start Listening client on", host_ + ":" + port_, tls_ ? "tls" : "tcp");
    accept();
  }

 private:
  void accept() {
    // The new socket gets its own strand: handlers of one connection run one after another, those
    // of different connections may run in parallel.
    acceptor_.async_accept(asio::make_strand(server_.io()),
                           [self = shared_from_this()](const error_code& ec, tcp::socket socket) {
                             self->onAccept(ec, std::move(socket));
                           });
  }

  void onAccept(const error_code& ec, tcp::socket socket) {
    if (ec) {
      if (temporaryAcceptError(ec)) {
        // Before any connection was accepted the waits are 1000, 2000, 4000, 8000 and then 10000
        // ms. After one, pause_ is 100 ms, so the next run of errors waits 200, 400, 800 ms and so
        // on up to the same limit.
        pause_ = pause_ == 0ms ? 1000ms : std::min(pause_ * 2, std::chrono::milliseconds(10000));
        LOG_ERROR(fmt::format("Temporary Client Accept Error({}), sleeping {}ms", ec.message(), pause_.count()));
        timer_.expires_after(pause_);
        timer_.async_wait([self = shared_from_this()](const error_code&) { self->accept(); });
        return;
      }
      LOG_ERROR(fmt::format("Accept error: {}", ec.message()));
      accept();
      return;
    }
    pause_ = 100ms;
    error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    serve(std::move(socket));
    accept();
  }

  void serve(tcp::socket socket) {
    // The executor and the peer's address are read before the socket is moved into the client.
    auto executor = socket.get_executor();
    std::string remote = RemoteOf(socket);
    if (!tls_) {
      std::make_shared<TcpClient>(server_.broker(), executor, remote, std::move(socket))->Run();
      return;
    }
    // With tls_ set, server_.tls() must not be null, since it is dereferenced here.
    auto client = std::make_shared<TlsClient>(server_.broker(), executor, remote, std::move(socket), *server_.tls());
    // A handshake that does not finish in time is cut off.
    auto timer = std::make_shared<asio::steady_timer>(executor, kConnectTimeout);
    // Cancelling the timer completes this wait with an error, and the connection is then left
    // alone.
    timer->async_wait([client](const error_code& e) {
      if (!e) client->ShutdownTransport(false);
    });
    // Capturing timer keeps it alive until the handshake ends; its destructor would cancel the
    // wait and with it the time limit.
    client->stream().async_handshake(asio::ssl::stream_base::server, [client, timer](const error_code& e) {
      timer->cancel();
      if (e) {
        LOG_INFO("TLS handshake failed", client->info.remoteAddress, e.message());
        client->ShutdownTransport(false);
        return;
      }
      client->Run();
    });
  }

  Server& server_;
  std::string host_, port_;
  bool tls_;
  tcp::acceptor acceptor_;
  asio::steady_timer timer_;
  // Zero until the first accept error or accepted connection; onAccept takes it as the sign to
  // start at 1000 ms.
  std::chrono::milliseconds pause_{0};
};

}  // namespace

// Returns before the port is open. A port that fails to open shows only in the log, while the
// listener keeps trying.
void ListenMqtt(Server& server, const std::string& host, const std::string& port, bool tls) {
  auto listener = std::make_shared<MqttListener>(server, host, port, tls);
  asio::post(listener->executor(), [listener] { listener->Open(); });
}

}  // namespace broker
