// Read ends of the inbound pipes, opened without waiting for the peer.
#pragma once

#include <poll.h>

#include <span>

namespace dsp {

// The process ends when the pipe cannot be opened: the link is useless then.
// The descriptor also holds a write end, so a peer that closes and reopens
// its end never leaves the reader spinning on end-of-file.
int OpenInboundPipe(const char* boardPath);

// Blocks until one of the pipes has bytes (revents tell which), so an idle
// link costs no processor time. False on an unexpected poll error.
bool WaitReadable(std::span<pollfd> pipes);

}  // namespace dsp
