#include "mqtt/inbound.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace mqtt {
namespace {

struct Inbound {
  std::string topic, payload;
};

std::mutex mu;
std::condition_variable ready;
std::deque<Inbound> backlog;  // guarded by mu

[[noreturn]] void dispatcherTask(MessageCallback callback, std::function<void()> onDrained) {
  for (;;) {
    Inbound in;
    size_t left;
    {
      std::unique_lock lock(mu);
      ready.wait(lock, [] { return !backlog.empty(); });
      in = std::move(backlog.front());
      backlog.pop_front();
      left = backlog.size();
    }
    if (callback) callback(in.topic, in.payload);
    if (onDrained && left <= kInboundHighWater / 4) onDrained();
  }
}

}  // namespace

void StartDispatcher(MessageCallback callback, std::function<void()> onDrained) {
  static std::once_flag started;
  std::call_once(started, [&] { std::thread(dispatcherTask, std::move(callback), std::move(onDrained)).detach(); });
}

bool OfferInbound(std::string& topic, std::string& payload) {
  {
    std::lock_guard lock(mu);
    if (backlog.size() >= kInboundHighWater) return false;
    backlog.push_back({std::move(topic), std::move(payload)});
  }
  ready.notify_one();
  return true;
}

bool PushInbound(std::string topic, std::string payload) {
  bool full;
  {
    std::lock_guard lock(mu);
    backlog.push_back({std::move(topic), std::move(payload)});
    full = backlog.size() >= kInboundHighWater;
  }
  ready.notify_one();
  return full;
}

}  // namespace mqtt
