// Meter fan-out load: N WebSocket clients on /meter for a while, counting the
// frames each gets and checking every one (108 bytes, binary, marker intact).
//
//   zr56_bench_meter [--clients N] [--seconds S] [--host H] [--port P]
//
// Prints one line of key=value results; exits 1 when a frame was malformed or
// a client could not connect.
#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// One client's results, written by its handlers during io.run() and read by main afterwards on the
// same thread, so no lock is needed. Malformed frames are not included in frames.
struct Stats {
  long frames = 0;
  long malformed = 0;
  bool connected = false;
  std::string error;
};

// One WebSocket connection as a chain of handlers: connect, handshake, then a read that starts the
// next read. Each pending handler holds a shared_ptr to the client, so it cannot be destroyed
// under an operation. An error ends the chain, because fail starts nothing new.
class Client : public std::enable_shared_from_this<Client> {
 public:
  Client(asio::io_context& io, Stats& stats) : ws_(io), stats_(stats) {}

  void Start(const tcp::endpoint& endpoint, const std::string& host) {
    // Kept for the handshake, which begins after Start has returned.
    host_ = host;
    beast::get_lowest_layer(ws_).async_connect(endpoint, [self = shared_from_this()](beast::error_code ec) {
      if (ec) return self->fail("connect", ec);
      self->ws_.async_handshake(self->host_, "/meter", [self](beast::error_code ec) {
        if (ec) return self->fail("handshake", ec);
        self->stats_.connected = true;
        self->read();
      });
    });
  }

  void Stop() {
    // Must be set before the close: the pending operation then ends with an error, which fail
    // would otherwise record as a failed client.
    stopping_ = true;
    beast::error_code ignored;
    // Closes the TCP socket directly, without the WebSocket closing handshake.
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

 private:
  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, size_t n) {
      if (ec) return self->fail("read", ec);
      const auto data = static_cast<const unsigned char*>(self->buffer_.data().data());
      // The length is tested before the eight marker bytes, so a shorter frame is rejected without
      // reading past its end.
      const bool ok =
          self->ws_.got_binary() && n == 108 && std::all_of(data, data + 8, [](unsigned char b) { return b == 0x55; });
      ++(ok ? self->stats_.frames : self->stats_.malformed);
      // Without this the next frame would be appended behind this one, and data would still point
      // at the old bytes.
      self->buffer_.consume(n);
      self->read();
    });
  }

  void fail(const char* what, beast::error_code ec) {
    // The first error is kept.
    if (!stopping_ && stats_.error.empty()) stats_.error = std::string(what) + ": " + ec.message();
  }

  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
  Stats& stats_;
  std::string host_;
  bool stopping_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  int clients = 100;
  double seconds = 10;
  std::string host = "127.0.0.1";
  unsigned short port = 1889;
  // Options are taken as name and value pairs; a last name without a value is not looked at.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--clients") clients = std::atoi(argv[i + 1]);
    else if (arg == "--seconds") seconds = std::atof(argv[i + 1]);
    else if (arg == "--host") host = argv[i + 1];
    else if (arg == "--port") port = static_cast<unsigned short>(std::atoi(argv[i + 1]));
    else {
      std::fprintf(stderr, "usage: %s [--clients N] [--seconds S] [--host H] [--port P]\n", argv[0]);
      return 2;
    }
  }

  asio::io_context io;
  const tcp::endpoint endpoint(asio::ip::make_address(host), port);
  // Sized once and not resized afterwards, because each Client holds a reference to its element.
  std::vector<Stats> stats(static_cast<size_t>(clients));
  std::vector<std::shared_ptr<Client>> all;
  for (auto& s : stats) {
    all.push_back(std::make_shared<Client>(io, s));
    all.back()->Start(endpoint, host);
  }
  // The time runs from here, before any connection is made, so connecting and the handshake use up
  // part of the seconds.
  asio::steady_timer end(
      io, std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds)));
  end.async_wait([&](beast::error_code) {
    for (auto& c : all) c->Stop();
  });
  // Returns once no work is left: the timer has fired, the sockets are closed and the last
  // handlers have run.
  io.run();

  long total = 0, malformed = 0, minimum = -1, maximum = 0, failed = 0;
  std::string firstError;
  for (const auto& s : stats) {
    total += s.frames;
    malformed += s.malformed;
    // A negative minimum means that no client has been looked at yet. Counts of 7, 5 and 9 give 7,
    // then 5, then 5.
    minimum = minimum < 0 ? s.frames : std::min(minimum, s.frames);
    maximum = std::max(maximum, s.frames);
    // A client still connecting when Stop came has no error text, so it is recognised by connected
    // being false.
    if (!s.connected || !s.error.empty()) {
      ++failed;
      if (firstError.empty()) firstError = s.error.empty() ? "never connected" : s.error;
    }
  }
  std::printf(
      "clients=%d seconds=%.1f frames=%ld per_client_min=%ld per_client_max=%ld "
      "frames_per_client_per_s=%.2f malformed=%ld failed_clients=%ld%s%s\n",
      clients, seconds, total, minimum, maximum, clients ? total / seconds / clients : 0.0, malformed, failed,
      firstError.empty() ? "" : " first_error=", firstError.c_str());
  return malformed || failed ? 1 : 0;
}
