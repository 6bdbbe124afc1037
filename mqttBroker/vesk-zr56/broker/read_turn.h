#pragma once

#include <cstddef>

namespace broker {

// The most one read of a connection takes in, which bounds the work of
// one client's turn on the I/O thread: a publisher that sent a flood of small
// packets gets through it in turns with the other clients, not in one go that
// holds their reads and the echoes to them (16 KiB: about 250 small packets,
// as much as one TLS record).
inline constexpr size_t kReadPerTurn = 16 * 1024;

}  // namespace broker
