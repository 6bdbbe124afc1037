// MQTT over WebSocket: binary messages carry the packet stream; a packet may
// span messages and a message may hold several packets.
#pragma once

#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "logger/logger.h"
#include "mqttBroker/vesk-zr56/broker/client.h"
#include "mqttBroker/vesk-zr56/broker/packet.h"

namespace broker {

namespace beast = boost::beast;

template <class NextLayer>
class WsClient : public Client {
 public:
  template <class... Args>
  WsClient(Broker& broker, asio::any_io_executor executor, std::string remote, Args&&... streamArgs)
      : Client(broker, executor, std::move(remote)), ws_(std::forward<Args>(streamArgs)...) {}

  beast::websocket::stream<NextLayer>& ws() { return ws_; }

 protected:
  void readSome() override {
    // The last message was handled: an idle client keeps no message buffer.
    buffer_.clear();
    buffer_.shrink_to_fit();
    // A message carries a packet, so it is bounded like one, before it is buffered.
    ws_.read_message_max(maxPacket());
    ws_.async_read(buffer_, [self = selfPtr()](const error_code& ec, size_t) {
      if (ec == beast::websocket::error::message_too_big)
        LOG_WARN("Client disconnected, its WebSocket message is larger than allowed", self->info.clientId,
                 self->info.remoteAddress, self->maxPacket());
      auto data = self->buffer_.cdata();
      self->onRead(ec, static_cast<const uint8_t*>(data.data()), ec ? 0 : data.size());
    });
  }
  void writeSome() override {
    ws_.binary(true);
    ws_.async_write(asio::buffer(outgoing()),
                    [self = selfPtr()](const error_code& ec, size_t) { self->onWritten(ec); });
  }
  void closeTransport() override {
    error_code ignored;
    auto& socket = beast::get_lowest_layer(ws_).socket();
    socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
  }

 private:
  std::shared_ptr<WsClient> selfPtr() { return std::static_pointer_cast<WsClient>(shared_from_this()); }
  beast::websocket::stream<NextLayer> ws_;
  beast::flat_buffer buffer_;
};

using WsPlainClient = WsClient<beast::tcp_stream>;
using WsTlsClient = WsClient<beast::ssl_stream<beast::tcp_stream>>;

}  // namespace broker
