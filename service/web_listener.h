// The listening side shared by the two web servers.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <functional>
#include <memory>

namespace service {

// Listens on every interface (IPv6 and IPv4 where the host has both) and
// hands each accepted connection to onConnection, forever. A port that cannot
// be bound ends the process with status 1: a mixer without its web server is
// broken and the board's boot script restarts the service.
void ListenOrExit(boost::asio::io_context& io, unsigned short port,
                  std::function<void(boost::asio::ip::tcp::socket)> onConnection);

}  // namespace service
