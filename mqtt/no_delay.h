// The MQTT client library leaves Nagle's algorithm on, which holds a small
// packet back until the previous one is acknowledged: with QoS 2's short
// handshake packets that costs up to the peer's delayed-ACK time (~40 ms) per
// change. The library does not expose its socket, so it is found by its peer.
#pragma once

#include <cstdint>

namespace mqtt {

// Sets TCP_NODELAY on every TCP socket of this process connected to port
// `peerPort`; returns how many it set.
int DisableNagleTowards(uint16_t peerPort);

}  // namespace mqtt
