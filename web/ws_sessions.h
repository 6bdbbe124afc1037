// WebSocket endpoints of port 1889. Each takes over a connection whose
// upgrade request has been read; a request that is no valid handshake gets
// the WebSocket implementation's error answer (400) and "upgrade:" on stderr.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>

namespace web {

using WsUpgradeRequest = boost::beast::http::request<boost::beast::http::string_body>;

// The implementation's usual handshake limit, and no idle limit: a meter
// client never sends anything and must not be dropped for it.
template <class WebSocket>
void UseServerTimeouts(WebSocket& ws) {
  namespace websocket = boost::beast::websocket;
  boost::beast::get_lowest_layer(ws).expires_never();
  auto timeouts = websocket::stream_base::timeout::suggested(boost::beast::role_type::server);
  timeouts.idle_timeout = websocket::stream_base::none();
  ws.set_option(timeouts);
}

// One connection of port 1889: reads its requests until one asks for an
// endpoint, which takes the connection over.
void StartRouterSession(boost::asio::ip::tcp::socket socket);

// Sends the shared meter frame as one binary message now and then every
// 50 ms; never reads, so a departed client is noticed at the next send.
void StartMeterSession(boost::beast::tcp_stream stream, WsUpgradeRequest request);

// Sends every message back with its type until the client closes.
void StartEchoSession(boost::beast::tcp_stream stream, WsUpgradeRequest request);

}  // namespace web
