// MQTT over a byte stream: plain TCP or TLS over TCP.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>

#include "mqttBroker/vesk-zr56/broker/client.h"

namespace broker {

template <class Stream>
class StreamClient : public Client {
 public:
  template <class... Args>
  StreamClient(Broker& broker, asio::any_io_executor executor, std::string remote, Args&&... streamArgs)
      : Client(broker, executor, std::move(remote)), stream_(std::forward<Args>(streamArgs)...) {}

  Stream& stream() { return stream_; }

 protected:
  void readSome() override {
    stream_.async_read_some(readSpace(), [self = selfPtr()](const error_code& ec, size_t n) { self->onRead(ec, n); });
  }
  void writeSome() override {
    asio::async_write(stream_, asio::buffer(outgoing()),
                      [self = selfPtr()](const error_code& ec, size_t) { self->onWritten(ec); });
  }
  void closeTransport() override {
    error_code ignored;
    auto& socket = stream_.lowest_layer();
    socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
  }

 private:
  std::shared_ptr<StreamClient> selfPtr() { return std::static_pointer_cast<StreamClient>(shared_from_this()); }
  Stream stream_;
};

using TcpClient = StreamClient<asio::ip::tcp::socket>;
using TlsClient = StreamClient<asio::ssl::stream<asio::ip::tcp::socket>>;

}  // namespace broker
