// MQTT over a byte stream: plain TCP or TLS over TCP.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <memory>

#include "mqttBroker/vesk-zr56/broker/client.h"
#include "mqttBroker/vesk-zr56/broker/read_turn.h"

namespace broker {

template <class Stream>
class StreamClient : public Client {
 public:
  template <class... Args>
  StreamClient(Broker& broker, asio::any_io_executor executor, std::string remote, Args&&... streamArgs)
      : Client(broker, executor, std::move(remote)), stream_(std::forward<Args>(streamArgs)...) {}

  Stream& stream() { return stream_; }

 protected:
  void writeSome() override {
    asio::async_write(stream_, asio::buffer(outgoing()),
                      [self = shared_from_this(), this](const error_code& ec, size_t) { onWritten(ec); });
  }
  void closeTransport() override {
    error_code ignored;
    auto& socket = stream_.lowest_layer();
    socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
  }

  Stream stream_;
};

// Plain TCP. An idle connection holds no read buffer: the read that waits
// takes one byte into the client, and once that came the rest of what is
// there is read without waiting into the I/O thread's scratch buffer.
class TcpClient : public StreamClient<asio::ip::tcp::socket> {
 public:
  TcpClient(Broker& broker, asio::any_io_executor executor, std::string remote, asio::ip::tcp::socket socket)
      : StreamClient(broker, executor, std::move(remote), std::move(socket)) {
    error_code ignored;
    stream_.non_blocking(true, ignored);
  }

 protected:
  void readSome() override {
    stream_.async_read_some(asio::buffer(&first_, 1),
                            [self = shared_from_this(), this](const error_code& ec, size_t n) { onFirst(ec, n); });
  }

 private:
  void onFirst(const error_code& ec, size_t n) {
    if (ec || n == 0) return onRead(ec, nullptr, 0);
    auto scratch = ThreadReadScratch();
    scratch.data[0] = first_;
    error_code rest;
    size_t more = stream_.read_some(asio::buffer(scratch.data + 1, scratch.size - 1), rest);
    if (rest == asio::error::would_block || rest == asio::error::try_again) rest = {};
    onRead(rest, scratch.data, 1 + more);
  }

  uint8_t first_ = 0;
};

// TLS: the stream's engine keeps buffers of its own per connection anyway,
// and its reads cannot be split like the plain ones, so it reads into a
// buffer of the client.
class TlsClient : public StreamClient<asio::ssl::stream<asio::ip::tcp::socket>> {
 public:
  using StreamClient::StreamClient;

 protected:
  void readSome() override {
    if (!tlsIn_) tlsIn_ = std::make_unique<uint8_t[]>(kReadPerTurn);
    stream_.async_read_some(
        asio::buffer(tlsIn_.get(), kReadPerTurn),
        [self = shared_from_this(), this](const error_code& ec, size_t n) { onRead(ec, tlsIn_.get(), n); });
  }

 private:
  std::unique_ptr<uint8_t[]> tlsIn_;
};

}  // namespace broker
