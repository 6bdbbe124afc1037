// CRC-16/MODBUS (polynomial 0x8005 reflected, initial 0xFFFF, no final XOR),
// the checksum of the RS485 packets the bridge relays.
#pragma once

#include <cstdint>
#include <span>

namespace cb {

uint16_t Crc16Modbus(std::span<const uint8_t> bytes);

}  // namespace cb
