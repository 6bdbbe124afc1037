/*
 * Serves the static web UI over HTTP. httpRun() picks the web root for the device model, listens
 * and then runs the event loop on the calling thread; each accepted connection gets an
 * HttpSession. A session goes round from read() to onRead() to send() and back to read(), until an
 * error or a response without keep-alive leads to close(). Each pending operation holds a
 * shared_ptr to the session, which is what keeps it alive.
 */
#include "web/http.h"

#include <dirent.h>

#include <boost/asio/io_context.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <memory>
#include <vector>

#include "logger/logger.h"
#include "platform/board_root.h"
#include "web/listener.h"
#include "web/static_files.h"

namespace web {
namespace {

// A directory that can't be opened gives an empty list. Subdirectories get a trailing slash, so
// their links need no redirect.
std::vector<std::string> entriesOf(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      if (e->d_type == DT_DIR) name += "/";
      names.push_back(std::move(name));
    }
    ::closedir(d);
  }
  return names;
}

// One connection: read a request, answer it, and again while the client keeps
// the connection alive.
class HttpSession : public std::enable_shared_from_this<HttpSession> {
 public:
  HttpSession(tcp::socket socket, std::string webRoot) : stream_(std::move(socket)), webRoot_(std::move(webRoot)) {}

  // Must be called on an object already held by a shared_ptr, as shared_from_this() throws
  // otherwise; the constructor could not do this.
  void Start() { read(); }

 private:
  void read() {
    // The request is emptied, but buffer_ is kept, since it may already hold the start of the next
    // request.
    request_ = {};
    // The deadline also covers the response, as send() sets none of its own.
    stream_.expires_after(kRequestTimeout);
    http::async_read(stream_, buffer_, request_,
                     [self = shared_from_this()](beast::error_code ec, size_t) { self->onRead(ec); });
  }

  void onRead(beast::error_code ec) {
    if (ec) return close();  // the client went away or sent no valid request
    if (request_.method() != http::verb::get && request_.method() != http::verb::head) {
      auto res = textResponse(http::status::method_not_allowed, "405 method not allowed\n");
      // HTTP requires an Allow header with a 405.
      res.set(http::field::allow, "GET, HEAD");
      return send(std::move(res));
    }
    const StaticTarget target = ResolveStatic(webRoot_, request_.target());
    switch (target.kind) {
      case StaticTarget::kFile: return sendFile(target.path);
      case StaticTarget::kDirectoryListing: {
        auto res = textResponse(http::status::ok, DirectoryListing(entriesOf(target.path)));
        // Replaces the text/plain set by textResponse().
        res.set(http::field::content_type, "text/html; charset=utf-8");
        return send(std::move(res));
      }
      case StaticTarget::kRedirect: {
        std::string location = target.location;
        const auto requested = request_.target();
        // The query is put back, so "/img?x=1" leads to "/img/?x=1".
        if (auto q = requested.find('?'); q != beast::string_view::npos) location.append(requested.substr(q));
        auto res = textResponse(http::status::moved_permanently, "");
        res.set(http::field::location, location);
        return send(std::move(res));
      }
      case StaticTarget::kNotFound: return send(textResponse(http::status::not_found, "404 page not found\n"));
      case StaticTarget::kBadRequest: return send(textResponse(http::status::bad_request, "400 bad request\n"));
    }
  }

  http::response<http::string_body> textResponse(http::status status, std::string body) {
    http::response<http::string_body> res{status, request_.version()};
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.keep_alive(request_.keep_alive());
    res.body() = std::move(body);
    // Sets Content-Length from the body, so the body must be in place first.
    res.prepare_payload();
    return res;
  }

  void sendFile(const std::string& path) {
    beast::error_code ec;
    http::file_body::value_type file;
    file.open(path.c_str(), beast::file_mode::scan, ec);
    if (ec) {
      const bool denied = ec == beast::errc::permission_denied;
      return send(textResponse(denied ? http::status::forbidden : http::status::not_found,
                               denied ? "403 Forbidden\n" : "404 page not found\n"));
    }
    // The size has to be read before the file is moved into the response.
    const auto size = file.size();
    const auto type = MimeType(path);
    // HEAD gets the type and length that a GET would have, but the file's content is not sent.
    if (request_.method() == http::verb::head) {
      http::response<http::empty_body> res{http::status::ok, request_.version()};
      res.set(http::field::content_type, type);
      res.content_length(size);
      res.keep_alive(request_.keep_alive());
      return send(std::move(res));
    }
    http::response<http::file_body> res{std::piecewise_construct, std::make_tuple(std::move(file)),
                                        std::make_tuple(http::status::ok, request_.version())};
    res.set(http::field::content_type, type);
    res.content_length(size);
    res.keep_alive(request_.keep_alive());
    send(std::move(res));
  }

  template <class Body>
  void send(http::response<Body>&& response) {
    // The answer to a HEAD keeps the Content-Length of the removed body.
    if (request_.method() == http::verb::head && !std::is_same_v<Body, http::empty_body>) response.body() = {};
    // async_write() only refers to the message, so the handler holds it until the write is done.
    auto res = std::make_shared<http::response<Body>>(std::move(response));
    http::async_write(stream_, *res, [self = shared_from_this(), res](beast::error_code ec, size_t) {
      if (ec || !res->keep_alive()) return self->close();
      self->read();
    });
  }

  void close() {
    beast::error_code ignored;
    // Ends only the sending side; the socket itself closes when the last shared_ptr to the session
    // goes.
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  http::request<http::string_body> request_;
  const std::string webRoot_;
};

bool isKv31(const std::string& deviceModel) { return !deviceModel.empty() && deviceModel[0] == '2'; }

}  // namespace

// The result is a path as seen on the board; httpRun() passes it through BoardPath() before use.
const char* WebRootFor(const std::string& deviceModel) {
  return isKv31(deviceModel) ? "/data/local/tmp/web/kv31" : "/data/local/tmp/web/zr56";
}

void httpRun(std::string deviceModel) {
  LOG_DEBUG("Zr56 web server");
  if (isKv31(deviceModel)) {
    LOG_INFO("KV31 web server");
  } else {
    LOG_INFO("ZR56 web server");
  }
  const std::string webRoot = platform::BoardPath(WebRootFor(deviceModel));
  asio::io_context io;
  // The handler drops its shared_ptr after Start(), so from then on the pending read alone owns
  // the session.
  ListenOrExit(io, kWebUiPort,
               [webRoot](tcp::socket socket) { std::make_shared<HttpSession>(std::move(socket), webRoot)->Start(); });
  io.run();
}

}  // namespace web
