// The WebSocket upgrade of a new MQTT connection, shared by the plain and the
// TLS listener. Each stream type instantiates all of Beast's WebSocket code,
// so each is compiled in a file of its own (listener_ws.cpp, listener_wss.cpp)
// and the two build side by side.
#pragma once

#include <boost/beast/http.hpp>

#include "logger/logger.h"
#include "mqttBroker/vesk-zr56/broker/client_ws.h"
#include "mqttBroker/vesk-zr56/broker/http_listen.h"
#include "mqttBroker/vesk-zr56/broker/server.h"

namespace broker::ws_upgrade {

namespace http = beast::http;
namespace websocket = beast::websocket;
using asio::ip::tcp;

// Answers a request that is not an upgrade on the path, then closes.
template <class Stream>
void refuse(const std::shared_ptr<Stream>& stream, const http::request<http::string_body>& request,
            http::status status) {
  auto response = std::make_shared<http::response<http::string_body>>(status, request.version());
  response->set(http::field::content_type, "text/plain; charset=utf-8");
  response->body() = std::string(http::obsolete_reason(status)) + "\n";
  response->keep_alive(false);
  response->prepare_payload();
  http::async_write(*stream, *response, [stream, response](const error_code&, size_t) {
    error_code ignored;
    beast::get_lowest_layer(*stream).socket().shutdown(tcp::socket::shutdown_both, ignored);
  });
}

// Reads the upgrade request from the client's stream and accepts it.
template <class ClientT>
void upgrade(std::shared_ptr<ClientT> client, const std::string& path) {
  auto buffer = std::make_shared<beast::flat_buffer>();
  auto request = std::make_shared<http::request<http::string_body>>();
  auto& ws = client->ws();
  beast::get_lowest_layer(ws).expires_after(kConnectTimeout);
  http::async_read(ws.next_layer(), *buffer, *request, [client, buffer, request, path](const error_code& ec, size_t) {
    if (ec) return;
    auto& ws = client->ws();
    std::string target(request->target());
    if (auto q = target.find('?'); q != std::string::npos) target.resize(q);
    if (target != path) {
      refuse(std::shared_ptr<std::remove_reference_t<decltype(ws.next_layer())>>(client, &ws.next_layer()), *request,
             http::status::not_found);
      return;
    }
    if (!websocket::is_upgrade(*request)) {
      refuse(std::shared_ptr<std::remove_reference_t<decltype(ws.next_layer())>>(client, &ws.next_layer()), *request,
             http::status::bad_request);
      return;
    }
    beast::get_lowest_layer(ws).expires_never();
    websocket::stream_base::timeout timeouts{std::chrono::seconds(30), websocket::stream_base::none(), false};
    ws.set_option(timeouts);
    // Echo the MQTT subprotocol when the client offers it.
    std::string offered(request->base()[http::field::sec_websocket_protocol]);
    std::string chosen;
    for (const char* name : {"mqtt", "mqttv3.1"}) {
      if (chosen.empty() && offered.find(name) != std::string::npos) chosen = name;
    }
    ws.set_option(websocket::stream_base::decorator([chosen](websocket::response_type& res) {
      if (!chosen.empty()) res.set(http::field::sec_websocket_protocol, chosen);
    }));
    ws.async_accept(*request, [client, request](const error_code& e) {
      if (e) {
        LOG_INFO("WebSocket handshake failed", client->info.remoteAddress, e.message());
        return;
      }
      client->Run();
    });
  });
}

// A new connection through TLS (AcceptTls only) and the upgrade on path.
void AcceptPlain(Server& server, tcp::socket socket, std::string remote, const std::string& path);
void AcceptTls(Server& server, tcp::socket socket, std::string remote, const std::string& path);

}  // namespace broker::ws_upgrade
