// "address:port" of a connection's peer, as the broker logs and records it.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <string>

namespace broker {

inline std::string RemoteOf(const boost::asio::ip::tcp::socket& socket) {
  boost::system::error_code ec;
  auto ep = socket.remote_endpoint(ec);
  return ec ? std::string("unknown") : ep.address().to_string() + ":" + std::to_string(ep.port());
}

}  // namespace broker
