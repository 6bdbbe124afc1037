// Byte layouts of the frames between the service and the surface and bridge
// boards: 0x5A 0x5A, a third byte, a payload, and the complement of the 8-bit
// sum of the payload. Pure functions, so both ends and the tests share them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace cb {

inline constexpr uint8_t kFrameHead = 0x5A;

// Service to surface, once per exchange pass.
inline constexpr size_t kStateFrameSize = 44;
inline constexpr uint8_t kStateFrameThirdByte = 0x26;
inline constexpr size_t kLedBytesAt = 3;       // 3..9, LED n in byte 9 - n/8, bit n%8
inline constexpr size_t kEncoderByteAt = 10;   // state: bit 7 the encoder lamp; input: counter and fine bit
inline constexpr size_t kFaderBytesAt = 11;    // fader f low byte at 11 + 2f, high byte at 12 + 2f
inline constexpr size_t kChMeterBytesAt = 29;  // 29..36
inline constexpr size_t kMasterMeterAt = 37;   // left low, left high, right low, right high
inline constexpr uint8_t kFaderMoveFlag = 0x80;
inline constexpr int kFaderMax = 1023;

// Surface to service, answering each state frame.
inline constexpr size_t kInputFrameSize = 30;

using StateFrame = std::array<uint8_t, kStateFrameSize>;
using InputFrame = std::array<uint8_t, kInputFrameSize>;

// Complement of the 8-bit sum.
uint8_t FrameChecksum(std::span<const uint8_t> payload);

// Byte and bit of LED or button n in a frame.
inline size_t BitByte(int n) { return kLedBytesAt + 6 - static_cast<size_t>(n / 8); }
inline uint8_t BitMask(int n) { return static_cast<uint8_t>(1u << (n % 8)); }

// Fills bytes 0..2 and the checksum of a state frame.
void SealStateFrame(StateFrame& frame);

// Heads and checksum of an input frame are right.
bool InputFrameValid(std::span<const uint8_t> frame);

// Signed step count between two 7-bit encoder counter readings: -63..63,
// with a jump of 64 counted as -64.
int EncoderDelta(int oldCount, int newCount);

// What changed between two valid input frames.
struct InputChanges {
  std::vector<std::pair<int, int>> buttons;     // button, 1 pressed / 0 released, in index order
  std::vector<std::pair<int, int>> faders;      // fader, position, for every fader that reports
  std::optional<std::pair<bool, int>> encoder;  // fine bit, steps
};
InputChanges CompareInputFrames(const InputFrame& previous, const InputFrame& current);

// Version request with command 0x80 (the board's own) or 0x82 (the expansion I/O board).
std::array<uint8_t, 5> VersionRequest(uint8_t command);

// Phantom power of input channel 0..15 on (1) or off (0).
std::array<uint8_t, 7> PhantomPowerCommand(int channel, int value);

// RS485 register request relayed by the bridge: 0xAB 0xAB 0x0C, four bytes
// the service does not read, op, register (2), data (2), CRC-16/MODBUS of
// bytes 2..11, high byte first.
inline constexpr size_t kRs485PacketSize = 14;
struct RS485Event {
  int OpCode = 0;
  int Register = 0;
  int Data = 0;
  // The request as received: answers pass bytes 3..6 back, a write's echo is
  // these bytes (never the receive buffer's later contents).
  std::array<uint8_t, 14> Request{};
};
// The request at the start of bytes, when they hold a whole valid one.
std::optional<RS485Event> ParseRs485Packet(std::span<const uint8_t> bytes);
// The next whole valid request in the bytes received so far: what comes
// before it and the request itself are taken out, a partial request after it
// stays for the next read. A start whose checksum fails is skipped.
std::optional<RS485Event> TakeRs485Packet(std::vector<uint8_t>& pending);
// The packet a bridge would relay for event (bytes 3..6 zero).
std::array<uint8_t, kRs485PacketSize> EncodeRs485Packet(const RS485Event& event);

}  // namespace cb
