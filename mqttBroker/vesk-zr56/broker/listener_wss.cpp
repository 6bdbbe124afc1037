// MQTT over WebSocket with TLS: the TLS handshake, then the same upgrade as
// the plain listener's.
#include "mqttBroker/vesk-zr56/broker/ws_upgrade.h"

namespace broker {

void ws_upgrade::AcceptTls(Server& server, tcp::socket socket, std::string remote, const std::string& path) {
  auto executor = socket.get_executor();
  auto client =
      std::make_shared<WsTlsClient>(server.broker(), executor, std::move(remote), std::move(socket), *server.tls());
  beast::get_lowest_layer(client->ws()).expires_after(kConnectTimeout);
  client->ws().next_layer().async_handshake(asio::ssl::stream_base::server, [client, path](const error_code& ec) {
    if (ec) {
      LOG_INFO("TLS handshake failed", client->info.remoteAddress, ec.message());
      return;
    }
    upgrade(client, path);
  });
}

}  // namespace broker
