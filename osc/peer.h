// An OSC peer: the IPv4 address and UDP port a datagram came from, and where
// its replies go.
#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace osc {

struct Peer {
  uint32_t Address = 0;  // host order
  uint16_t Port = 0;

  auto operator<=>(const Peer&) const = default;
};

std::string PeerText(const Peer& peer);

}  // namespace osc
