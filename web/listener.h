// The listening side shared by the two web servers.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <functional>
#include <memory>

namespace web {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// A request must arrive whole within this time, or its connection is closed.
constexpr auto kRequestTimeout = std::chrono::seconds(30);

// Listens on every interface (IPv6 and IPv4 where the host has both) and
// hands each accepted connection to onConnection, forever. A port that cannot
// be bound ends the process with status 1: a mixer without its web server is
// broken and the board's boot script restarts the service.
void ListenOrExit(boost::asio::io_context& io, unsigned short port,
                  std::function<void(boost::asio::ip::tcp::socket)> onConnection);

}  // namespace web
