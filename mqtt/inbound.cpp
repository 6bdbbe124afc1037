#include "mqtt/inbound.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "logger/event_guard.h"

namespace mqtt {
namespace {

struct Inbound {
  std::string topic, payload;
};

// Never destroyed: the dispatcher task waits on it until the process ends.
struct Backlog {
  std::mutex mu;
  std::condition_variable ready;
  std::deque<Inbound> messages;  // guarded by mu
};
Backlog& state = *new Backlog;

[[noreturn]] void dispatcherTask(MessageCallback callback, std::function<void()> onDrained) {
  for (;;) {
    Inbound in;
    size_t left;
    {
      std::unique_lock lock(state.mu);
      state.ready.wait(lock, [] { return !state.messages.empty(); });
      in = std::move(state.messages.front());
      state.messages.pop_front();
      left = state.messages.size();
    }
    if (callback) logger::HandleOneEvent("MQTT delivery", in.topic, [&] { callback(in.topic, in.payload); });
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
    std::lock_guard lock(state.mu);
    if (state.messages.size() >= kInboundHighWater) return false;
    state.messages.push_back({std::move(topic), std::move(payload)});
  }
  state.ready.notify_one();
  return true;
}

bool PushInbound(std::string topic, std::string payload) {
  bool full;
  {
    std::lock_guard lock(state.mu);
    state.messages.push_back({std::move(topic), std::move(payload)});
    full = state.messages.size() >= kInboundHighWater;
  }
  state.ready.notify_one();
  return full;
}

}  // namespace mqtt
