// Listening for the HTTP-based endpoints (WebSocket, management): one
// address and port; no retries.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <functional>
#include <memory>
#include <string>

namespace broker {

class Server;

using SocketHandler = std::function<void(boost::asio::ip::tcp::socket socket)>;

// Accepts connections on host and port and hands each socket (with a strand of its
// own) to serve. When the port cannot be opened, logs "ListenAndServe:" with
// the error and returns false.
bool ServeTcp(Server& server, const std::string& host, const std::string& port, SocketHandler serve);

}  // namespace broker
