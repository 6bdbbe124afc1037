// MQTT over WebSocket (and over WebSocket with TLS): the HTTP upgrade on the
// configured path with the "mqtt" subprotocol, then the MQTT chain.
#include "mqttBroker/vesk-zr56/broker/remote_address.h"
#include "mqttBroker/vesk-zr56/broker/ws_upgrade.h"

namespace broker {
namespace {

using asio::ip::tcp;

}  // namespace

void ws_upgrade::AcceptPlain(Server& server, tcp::socket socket, std::string remote, const std::string& path) {
  auto executor = socket.get_executor();
  upgrade(std::make_shared<WsPlainClient>(server.broker(), executor, std::move(remote), std::move(socket)), path);
}

void ListenWebSocket(Server& server, const std::string& port, const std::string& path, bool tls) {
  bool ok = ServeTcp(server, "0.0.0.0", port, [&server, path, tls](tcp::socket socket) {
    std::string remote = RemoteOf(socket);
    error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    if (tls) {
      ws_upgrade::AcceptTls(server, std::move(socket), std::move(remote), path);
    } else {
      ws_upgrade::AcceptPlain(server, std::move(socket), std::move(remote), path);
    }
  });
  if (ok) LOG_INFO("Start Listening websocket on", ":" + port + path, tls ? "tls" : "");
}

}  // namespace broker
