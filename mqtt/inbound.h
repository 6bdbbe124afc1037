// The one hand-over between the client's receiving side (a broker I/O
// thread, or the network library's thread) and the dispatcher task, which
// handles every app message in arrival order under the mixer-state lock. The
// receiving side never waits here.
#pragma once

#include <functional>
#include <string>

namespace mqtt {

using MessageCallback = std::function<void(const std::string& topic, const std::string& payload)>;

// Messages waiting for the dispatcher before the receiving side is asked to
// hold back; it may resume once the backlog is down to a quarter of this.
inline constexpr size_t kInboundHighWater = 1000;

// Starts the dispatcher task (once). onDrained, when given, runs on that task
// whenever the backlog is at or below the low-water mark after a message.
void StartDispatcher(MessageCallback callback, std::function<void()> onDrained = nullptr);

// Refuses (message untouched) at the high-water mark: for a receiver that can
// have the message offered again later.
bool OfferInbound(std::string& topic, std::string& payload);

// Always takes the message; true when the backlog has reached the high-water
// mark and the receiver should stop taking more until onDrained.
bool PushInbound(std::string topic, std::string payload);

}  // namespace mqtt
