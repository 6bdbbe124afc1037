// Read ends of the inbound pipes, opened without waiting for the peer.
#pragma once

#include <poll.h>

#include <chrono>
#include <optional>
#include <span>

namespace dsp {

// The process ends when the pipe cannot be opened: the link is useless then.
// The descriptor also holds a write end, so a peer that closes and reopens
// its end never leaves the reader spinning on end-of-file.
int OpenInboundPipe(const char* boardPath);

// Blocks until one of the pipes has bytes (revents tell which), so an idle
// link costs no processor time. False on an unexpected poll error.
bool WaitReadable(std::span<pollfd> pipes);

enum class PipeWait { Readable, TimedOut, Failed };

// As WaitReadable, but gives up at the deadline (none: waits for ever).
PipeWait WaitReadableUntil(std::span<pollfd> pipes, std::optional<std::chrono::steady_clock::time_point> deadline);

}  // namespace dsp
