// The running broker: its I/O threads, its listeners and its TLS setup.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "mqttBroker/vesk-zr56/broker/broker.h"
#include "mqttBroker/vesk-zr56/broker/config.h"

namespace broker {

class Server {
 public:
  // Fails (with the reason in error) when the certificate files cannot be used.
  static std::unique_ptr<Server> New(const Config& config, Hooks hooks, std::string& error);
  ~Server();

  // One task per configured listener, and the I/O threads.
  void Start();

  Broker& broker() { return broker_; }
  boost::asio::io_context& io() { return io_; }
  const Config& config() const { return config_; }
  boost::asio::ssl::context* tls() { return tls_.get(); }

 private:
  Server(const Config& config, Hooks hooks);

  Config config_;
  Broker broker_;
  boost::asio::io_context io_;
  std::unique_ptr<boost::asio::ssl::context> tls_;
  std::vector<std::thread> threads_;
};

// Listeners, each in its own file.
void ListenMqtt(Server& server, const std::string& host, const std::string& port, bool tls);
void ListenWebSocket(Server& server, const std::string& port, const std::string& path, bool tls);
void ListenManagement(Server& server, const std::string& host, const std::string& port);

// How many I/O threads serve the broker: the worker count, at most one per two processors.
unsigned IoThreadCount(int worker, unsigned processors);

}  // namespace broker
