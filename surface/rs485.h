// RS485 register access: external equipment reads and writes the output
// fader, solo and mute of the strips and triggers scene and transport
// commands through the bridge.
#pragma once

#include <cstdint>
#include <vector>

#include "cb/frames.h"

namespace surface {

// Runs on the bridge reading task, without the mixer-state lock.
void rs485EventCallback(const cb::RS485Event& event);

// The read answer for a request of at most three registers (lock held).
std::vector<uint8_t> rs485ReadResponse(const cb::RS485Event& event);
// The value of one register (lock held).
uint16_t getRs485Register(int r);

}  // namespace surface
