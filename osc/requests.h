// One datagram from a peer: who may send it, what each message asks, and
// the reply to the sender. Runs on the gateway's receive task.
#pragma once

#include <cstdint>
#include <span>

#include "osc/gateway_state.h"

namespace osc {

void HandleDatagram(Gateway& g, const Peer& from, std::span<const uint8_t> bytes);

}  // namespace osc
