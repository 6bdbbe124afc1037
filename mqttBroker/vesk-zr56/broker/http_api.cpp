// The management interface: DELETE /api/v1/connections/<clientid> closes
// that client's connection and answers {"code":0}, connected or not.
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "logger/logger.h"
#include "mqttBroker/vesk-zr56/broker/http_listen.h"
#include "mqttBroker/vesk-zr56/broker/management_request.h"
#include "mqttBroker/vesk-zr56/broker/server.h"

namespace broker {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;
using boost::system::error_code;

// One management connection, handling one request after another. It has no owner besides the
// pending handler, whose captured pointer keeps it alive; when a handler starts no new operation,
// the object goes and its socket closes.
class ApiSession : public std::enable_shared_from_this<ApiSession> {
 public:
  ApiSession(Server& server, tcp::socket socket) : server_(server), stream_(std::move(socket)) {}

  void Read() {
    // Clears the previous request, so no header or body of it remains when a kept-alive connection
    // is read again.
    request_ = {};
    // The deadline is not renewed before the answer is written, so the 30 seconds cover both
    // reading and writing. An idle kept-alive connection ends the same way, through an error in
    // the read handler.
    stream_.expires_after(std::chrono::seconds(30));
    http::async_read(stream_, buffer_, request_, [self = shared_from_this()](const error_code& ec, size_t) {
      if (ec) return self->close();
      self->respond();
    });
  }

 private:
  void respond() {
    // Shared because async_write refers to the response until it completes, long after this method
    // has returned; the handler holds it.
    auto response = std::make_shared<http::response<http::string_body>>(http::status::ok, request_.version());
    response->keep_alive(request_.keep_alive());
    const auto id = ManagementCloseTarget(request_.method() == http::verb::delete_,
                                          std::string_view(request_.target().data(), request_.target().size()));
    if (id) {
      bool closed = KickClient(server_.broker(), *id);
      LOG_INFO("Management close of connection", *id, closed ? "closed" : "not connected");
      response->set(http::field::content_type, "application/json");
      response->body() = "{\"code\":0}";
    } else {
      response->result(http::status::not_found);
      response->set(http::field::content_type, "text/plain; charset=utf-8");
      response->body() = "404 page not found\n";
    }
    // Sets Content-Length from the body, so it must follow the last change to it.
    response->prepare_payload();
    http::async_write(stream_, *response, [self = shared_from_this(), response](const error_code& ec, size_t) {
      if (ec || !response->keep_alive()) return self->close();
      self->Read();
    });
  }

  void close() {
    // The peer may already have gone, in which case shutdown fails and there is nothing left to
    // do.
    error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
  }

  // A plain reference: the server must outlive every open session.
  Server& server_;
  beast::tcp_stream stream_;
  // Kept between reads, as it may already hold the start of the next request.
  beast::flat_buffer buffer_;
  http::request<http::string_body> request_;
};

}  // namespace

void ListenManagement(Server& server, const std::string& host, const std::string& port) {
  bool ok = ServeTcp(server, host, port, [&server](tcp::socket socket) {
    // The session must be created as a shared_ptr, since Read calls shared_from_this.
    std::make_shared<ApiSession>(server, std::move(socket))->Read();
  });
  if (ok) LOG_INFO("Start Listening management on", host + ":" + port);
}

}  // namespace broker
