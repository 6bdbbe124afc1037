// The simulator's own reading and writing of the surface and bridge frames,
// written from the wire layouts and not from the service's encoder, so the
// tests compare two independent ends.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

using Bytes = std::vector<uint8_t>;

inline constexpr int kSurfaceButtons = 56;
inline constexpr int kSurfaceFaders = 9;

struct StateFrameView {
  bool checksumOk = false;
  std::vector<int> litLeds;  // ascending
  bool encoderLamp = false;
  std::array<int, kSurfaceFaders> faderTarget{};  // 0..32767
  std::array<bool, kSurfaceFaders> faderMove{};
  std::array<int, 8> stripMeters{};
  int masterLeft = 0, masterRight = 0;  // 16-bit segment masks
};

// A 44-byte state frame (5A 5A 26 ...); nullopt for another size or head.
std::optional<StateFrameView> ReadStateFrame(const Bytes& frame);

// What the surface reports in its next input frame.
struct SurfaceControls {
  std::array<bool, kSurfaceButtons> pressed{};
  int encoderCount = 0;  // 7-bit free-running counter
  bool encoderFine = false;
  std::array<std::optional<int>, kSurfaceFaders> touchedFader{};  // position while touched
};

// The 30-byte input frame for controls.
Bytes WriteInputFrame(const SurfaceControls& controls);

// A phantom-power command (5A 5A 03 02 channel value checksum).
struct PhantomCommand {
  int channel = 0;
  int value = 0;
  bool checksumOk = false;
};
std::optional<PhantomCommand> ReadPhantomCommand(const Bytes& frame);

// The 14-byte RS485 request the bridge relays.
Bytes WriteRs485Request(int op, int reg, int data, bool corruptCrc = false);

// What the service sends back through the bridge for an RS485 request: a
// read answer (op 3, 2N + 10 bytes, its CRC over 2N + 4 bytes from byte 2)
// or a write's echo (op 6, the 14 request bytes).
struct Rs485Answer {
  size_t size = 0;  // bytes it takes
  int op = 0;
  std::vector<int> values;  // the registers of a read answer
  bool crcOk = false;
};
// The answer at the start of bytes (which begin 0xAB 0xAB); nullopt while incomplete.
std::optional<Rs485Answer> ReadRs485Answer(const Bytes& bytes);

// Reply of a board to a version request: version pairs from byte 4 on.
Bytes WriteVersionReply(uint8_t command, const std::vector<uint8_t>& pairs);

// Surface button names by index ("" for index 49).
const std::array<const char*, kSurfaceButtons>& SurfaceButtonNames();
int SurfaceButtonIndex(const std::string& name);

}  // namespace sim
