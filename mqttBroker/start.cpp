#include "mqttBroker/start.h"

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/signal_set.hpp>

#include "logger/logger.h"
#include "mqttBroker/hooks.h"
#include "mqttBroker/vesk-zr56/broker/server.h"

namespace mqttBroker {
namespace {

std::mutex runningMu;
std::condition_variable runningCv;
broker::Server* running = nullptr;  // guarded by runningMu

// Other tasks keep running: end at once, without static destructors.
[[noreturn]] void endProcess(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}

}  // namespace

void Start(int argc, char** argv, RightsLoader loadRights) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto result = broker::ConfigureConfig(args);
  if (std::holds_alternative<broker::ShowUsage>(result)) {
    std::cout << broker::UsageText() << std::flush;
    endProcess(0);
  }
  if (auto* error = std::get_if<broker::ConfigError>(&result)) {
    logger::StdLog("configure broker config error: " + error->message);
    endProcess(1);
  }
  const auto& config = std::get<broker::Config>(result);

  std::string error;
  // Rights name logged-in users; without logins every client is the same
  // anonymous one, so the file would only lock the mixer away from everyone.
  const bool rightsIgnored = !config.rightsFile.empty() && config.passwordFile.empty();
  if (rightsIgnored) LOG_WARN("Rights file ignored while logins are off (no passwordFile):", config.rightsFile);
  if (!rightsIgnored && !config.rightsFile.empty() && !loadRights(config.rightsFile, error)) {
    logger::StdLog("configure broker config error: " + error);
    endProcess(1);
  }
  // The server lives as long as the process: listeners keep serving after Start returns.
  static std::unique_ptr<broker::Server> server;
  server = broker::Server::New(config, broker::Hooks{ClientSubsChange, ClientDisconnect}, error);
  if (!server) {
    logger::StdLog("New Broker error: " + error);
    endProcess(1);
  }

  // Caught before the listeners start, so an interrupt never ends the
  // process from here on; the set stays registered for the life of the process.
  static boost::asio::signal_set signals(server->io(), SIGINT);
  std::promise<int> received;
  signals.async_wait([&received](const boost::system::error_code& ec, int signal) {
    if (!ec) received.set_value(signal);
  });

  std::cout << "ZR56 mqtt broker start" << std::endl;
  server->Start();
  {
    std::lock_guard lock(runningMu);
    running = server.get();
  }
  runningCv.notify_all();

  int signal = received.get_future().get();
  LOG_DEBUG("signal received, broker closed.", signal);
}

broker::Server& RunningServer() {
  std::unique_lock lock(runningMu);
  runningCv.wait(lock, [] { return running != nullptr; });
  return *running;
}

std::shared_ptr<broker::DeviceTokens> RunningDeviceTokens() {
  std::lock_guard lock(runningMu);
  if (!running) return nullptr;
  // Set before the listeners start and never changed afterwards.
  const auto& rules = running->broker().access.rules;
  return rules ? rules->tokens : nullptr;
}

}  // namespace mqttBroker
