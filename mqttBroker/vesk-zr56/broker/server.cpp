#include "mqttBroker/vesk-zr56/broker/server.h"

#include <sys/resource.h>

#include <algorithm>
#include <boost/asio/executor_work_guard.hpp>

#include "logger/logger.h"
#include "mqttBroker/vesk-zr56/broker/client.h"

namespace broker {

namespace ssl = boost::asio::ssl;

unsigned IoThreadCount(int worker, unsigned processors) {
  // Half the processors: the rest of the service needs the others, and a
  // hand-over between I/O threads costs more latency than one thread's queue.
  unsigned limit = std::max(1u, processors / 2);
  return worker <= 0 ? limit : std::min(static_cast<unsigned>(worker), limit);
}

Server::Server(const Config& config, Hooks hooks)
    : config_(config),
      broker_(std::move(hooks), config.debug, static_cast<size_t>(config.maxPacketSize),
              static_cast<size_t>(config.maxHeldBytes)) {}

Server::~Server() {
  io_.stop();
  for (auto& t : threads_) t.join();
  // A session and its attached client hold each other: part them so both go.
  std::lock_guard lock(broker_.sessionsMu);
  for (auto& [id, session] : broker_.sessions) {
    std::lock_guard sessionLock(session->mu);
    session->client.reset();
  }
}

std::unique_ptr<Server> Server::New(const Config& config, Hooks hooks, std::string& error) {
  std::unique_ptr<Server> server(new Server(config, std::move(hooks)));
  if (!LoadAccessRules(config, server->broker_.access.rules, error)) return nullptr;
  if (!config.tlsPort.empty() || config.wsTls) {
    auto ctx = std::make_unique<ssl::context>(ssl::context::tls_server);
    ctx->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                     ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    boost::system::error_code ec;
    ctx->use_certificate_chain_file(config.tlsInfo.certFile, ec);
    if (!ec) ctx->use_private_key_file(config.tlsInfo.keyFile, ssl::context::pem, ec);
    if (!ec && config.tlsInfo.verify) {
      ctx->load_verify_file(config.tlsInfo.caFile, ec);
      ctx->set_verify_mode(ssl::verify_peer | ssl::verify_fail_if_no_peer_cert);
    }
    if (ec) {
      error = "tls: " + ec.message();
      return nullptr;
    }
    server->tls_ = std::move(ctx);
  }
  return server;
}

void Server::Start() {
  // Many clients mean many descriptors: use all the process may have.
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  if (!config_.httpPort.empty()) ListenManagement(*this, config_.httpHost, config_.httpPort);
  if (!config_.port.empty()) ListenMqtt(*this, config_.host, config_.port, false);
  if (!config_.cluster.port.empty() || !config_.router.empty())
    LOG_WARN("Cluster operation is not supported, no cluster listener or router connection", config_.cluster.port,
             config_.router);
  if (!config_.wsPort.empty()) ListenWebSocket(*this, config_.wsPort, config_.wsPath, config_.wsTls);
  if (!config_.tlsPort.empty()) ListenMqtt(*this, config_.tlsHost, config_.tlsPort, true);
  unsigned n = IoThreadCount(config_.worker, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < n; ++i) {
    threads_.emplace_back([this] {
      auto work = boost::asio::make_work_guard(io_);
      // An event that throws is logged and the thread goes on with the next.
      for (;;) {
        try {
          io_.run();
          return;
        } catch (const std::exception& e) {
          LOG_ERROR("Broker event failed, going on", e.what());
        } catch (...) {
          LOG_ERROR("Broker event failed, going on", "unknown exception");
        }
      }
    });
  }
}

}  // namespace broker
