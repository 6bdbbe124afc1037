/*
 * Passes messages from receiving threads to one detached dispatcher thread through a queue guarded
 * by a mutex. OfferInbound and PushInbound add a message and wake the dispatcher, which pops it,
 * runs the callback and then the drain hooks. A refusal or the returned flags tell a receiver to
 * hold back, and the hooks tell it when to go on.
 */
#include "mqtt/inbound.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "logger/event_guard.h"

namespace mqtt {
namespace {

// Never destroyed: the dispatcher task waits on it until the process ends.
struct Backlog {
  std::mutex mu;
  std::condition_variable ready;
  InboundQueue messages{kInboundPerSource};  // guarded by mu
};
Backlog& state = *new Backlog;

bool atHighWater(const InboundQueue& q) {
  return q.Size() >= kInboundHighWater.messages || q.Bytes() >= kInboundHighWater.bytes;
}

bool belowLowWater(const InboundQueue& q) {
  return q.Size() <= kInboundHighWater.messages / 4 && q.Bytes() <= kInboundHighWater.bytes / 4;
}

[[noreturn]] void dispatcherTask(MessageCallback callback, DrainHooks hooks) {
  for (;;) {
    InboundMessage in;
    bool sourceDown, backlogDown;
    {
      std::unique_lock lock(state.mu);
      state.ready.wait(lock, [] { return state.messages.Size() > 0; });
      in = std::move(*state.messages.Pop(&sourceDown));
      // True after every message that leaves at most 250 messages and 4 MiB waiting, not just on
      // the way down from the mark, so the hook must bear repeated calls.
      backlogDown = belowLowWater(state.messages);
    }
    // The lock is released by now, so receivers can add messages while the callback runs.
    if (callback) logger::HandleOneEvent("MQTT delivery", in.topic, [&] { callback(in.topic, in.payload, in.from); });
    if (sourceDown && hooks.sourceDown) hooks.sourceDown(in.source);
    if (backlogDown && hooks.backlogDown) hooks.backlogDown();
  }
}

}  // namespace

void StartDispatcher(MessageCallback callback, DrainHooks hooks) {
  static std::once_flag started;
  std::call_once(started, [&] { std::thread(dispatcherTask, std::move(callback), std::move(hooks)).detach(); });
}

bool OfferInbound(std::string& topic, std::string& payload) {
  {
    std::lock_guard lock(state.mu);
    // Tested before the strings are moved, so a refused caller still has both intact.
    if (atHighWater(state.messages)) return false;
    state.messages.Push({kUnknownSource, std::move(topic), std::move(payload)});
  }
  state.ready.notify_one();
  return true;
}

PushResult PushInbound(uint64_t source, std::string topic, std::string payload, Publisher from) {
  PushResult result;
  {
    std::lock_guard lock(state.mu);
    result.sourceFull = state.messages.Push({source, std::move(topic), std::move(payload), std::move(from)});
    result.backlogFull = atHighWater(state.messages);
  }
  state.ready.notify_one();
  return result;
}

}  // namespace mqtt
