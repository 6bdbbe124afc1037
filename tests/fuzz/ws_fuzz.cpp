// Both WebSocket ports fed one connection's bytes over a loopback socket, as
// a client would send them: port 1889's router (with its "/echo" and
// "/meter" endpoints) and the broker's MQTT over WebSocket. The first byte
// picks the port; the rest is the upgrade request and the frames. The
// client then closes its sending side and, once the server is idle, the
// connection; whatever came before, the server must not crash or leak, and
// every session of the departed client must end.
#include <pthread.h>
#include <signal.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "mqttBroker/vesk-zr56/broker/broker.h"
#include "mqttBroker/vesk-zr56/broker/server.h"
#include "mqttBroker/vesk-zr56/broker/ws_upgrade.h"
#include "tests/fuzz/fuzz_check.h"
#include "web/ws_sessions.h"

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// Far longer than any session may take to see its client gone.
constexpr auto kSessionsEnd = std::chrono::seconds(5);

broker::Server& brokerServer() {
  static const std::unique_ptr<broker::Server> server = [] {
    broker::Config config;
    config.httpPort = config.port = config.wsPort = "";
    std::string error;
    auto s = broker::Server::New(config, broker::Hooks{}, error);
    FUZZ_CHECK(s);
    return s;
  }();
  return *server;
}

// One listening port for the whole run; each connection's sockets belong to
// the input's own I/O context.
tcp::acceptor& listener() {
  static asio::io_context io;
  static tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  return acceptor;
}

class TimerSignalBlock {
 public:
  TimerSignalBlock() {
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm, &previous_);
  }
  ~TimerSignalBlock() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  TimerSignalBlock(const TimerSignalBlock&) = delete;
  TimerSignalBlock& operator=(const TimerSignalBlock&) = delete;

 private:
  sigset_t previous_;
};

// Runs what is ready until a few rounds find nothing to do, taking in what
// the server sent so its writes never wait for the client.
void settle(asio::io_context& io, tcp::socket& client) {
  char sink[4096];
  for (int idle = 0, rounds = 0; idle < 3 && rounds < 10000; ++rounds) {
    size_t ran = io.poll();
    boost::system::error_code ec;
    while (client.is_open() && client.available(ec) > 0 && !ec) ran += client.read_some(asio::buffer(sink), ec) > 0;
    idle = ran == 0 ? idle + 1 : 0;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool brokerPort = data[0] & 1;
  if (brokerPort) (void)brokerServer();
  asio::io_context io;
  tcp::socket client(io);
  tcp::socket served(io);
  boost::system::error_code ec;
  {
    // The fuzzer's timer signal would interrupt a blocking connect half way.
    const TimerSignalBlock block;
    client.connect(listener().local_endpoint(), ec);
    FUZZ_CHECK(!ec);
    listener().accept(served, ec);
    FUZZ_CHECK(!ec);
  }
  // Reset rather than linger: a run of millions of connections must not use
  // up the loopback's ports in TIME_WAIT.
  client.set_option(asio::socket_base::linger(true, 0));
  if (brokerPort) broker::ws_upgrade::AcceptPlain(brokerServer(), std::move(served), "fuzz", "/ws");
  else web::StartRouterSession(std::move(served));

  asio::write(client, asio::buffer(data + 1, size - 1), ec);
  client.shutdown(tcp::socket::shutdown_send, ec);
  settle(io, client);
  client.close(ec);
  settle(io, client);
  // The client is gone: every session of the connection must end, leaving its
  // I/O context without work (a meter session notices at its next send, 50 ms
  // on), and the broker must not count it as connected.
  io.run_for(kSessionsEnd);
  FUZZ_CHECK(io.stopped());
  if (brokerPort) FUZZ_CHECK(broker::ConnectedClients(brokerServer().broker()) == 0);
  return 0;
}
