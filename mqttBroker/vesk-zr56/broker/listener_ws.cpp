// MQTT over WebSocket (and over WebSocket with TLS): the HTTP upgrade on the
// configured path with the "mqtt" subprotocol, then the MQTT chain.
#include <boost/beast/http.hpp>

#include "logger/logger.h"
#include "mqttBroker/vesk-zr56/broker/client_ws.h"
#include "mqttBroker/vesk-zr56/broker/http_listen.h"
#include "mqttBroker/vesk-zr56/broker/server.h"

namespace broker {
namespace {

namespace http = beast::http;
namespace websocket = beast::websocket;
using asio::ip::tcp;

std::string remoteOf(const tcp::socket& socket) {
  error_code ec;
  auto ep = socket.remote_endpoint(ec);
  return ec ? std::string("unknown") : ep.address().to_string() + ":" + std::to_string(ep.port());
}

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

}  // namespace

void ListenWebSocket(Server& server, const std::string& port, const std::string& path, bool tls) {
  bool ok = ServeTcp(server, "0.0.0.0", port, [&server, path, tls](tcp::socket socket) {
    auto executor = socket.get_executor();
    std::string remote = remoteOf(socket);
    error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    if (!tls) {
      upgrade(std::make_shared<WsPlainClient>(server.broker(), executor, remote, std::move(socket)), path);
      return;
    }
    auto client = std::make_shared<WsTlsClient>(server.broker(), executor, remote, std::move(socket), *server.tls());
    auto& tcpStream = beast::get_lowest_layer(client->ws());
    tcpStream.expires_after(kConnectTimeout);
    client->ws().next_layer().async_handshake(asio::ssl::stream_base::server, [client, path](const error_code& ec) {
      if (ec) {
        LOG_INFO("TLS handshake failed", client->info.remoteAddress, ec.message());
        return;
      }
      upgrade(client, path);
    });
  });
  if (ok) LOG_INFO("Start Listening websocket on", ":" + port + path, tls ? "tls" : "");
}

}  // namespace broker
