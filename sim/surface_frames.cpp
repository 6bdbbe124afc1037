/*
 * Builds and checks the byte frames that the simulated surface and bridge exchange with the
 * service. Frames headed 5A carry a complemented byte sum, while RS485 frames headed AB carry a
 * CRC instead. The readers test the size before they index into a frame. They return nullopt for a
 * wrong shape but report a bad check as a flag, so a caller can tell a damaged frame from a
 * foreign one.
 */
#include "sim/surface_frames.h"

namespace sim {
namespace {

constexpr uint8_t kHead = 0x5A;

// Complement of the 8-bit sum of frame[from, to).
uint8_t checksum(const Bytes& frame, size_t from, size_t to) {
  unsigned sum = 0;
  for (size_t i = from; i < to; ++i) sum += frame[i];
  // Bytes 02 01 01 sum to 4, which gives 0xFB.
  return static_cast<uint8_t>(0xFF - (sum & 0xFF));
}

// Bits of the 7-byte LED and button field: byte 9 holds 0..7, byte 3 holds 48..55.
bool bitAt(const Bytes& frame, int n) { return (frame[9 - n / 8] >> (n % 8)) & 1; }
// Bit 10 lands in byte 8 as bit 2. Bits are only ever switched on, so the frame must start zeroed.
void setBit(Bytes& frame, int n) { frame[9 - n / 8] |= static_cast<uint8_t>(1 << (n % 8)); }

// Bit by bit, independent of any table.
uint16_t crcModbus(const Bytes& bytes, size_t from, size_t to) {
  uint16_t crc = 0xFFFF;
  for (size_t i = from; i < to; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return crc;
}

}  // namespace

std::optional<StateFrameView> ReadStateFrame(const Bytes& f) {
  if (f.size() != 44 || f[0] != kHead || f[1] != kHead || f[2] != 0x26) return std::nullopt;
  StateFrameView view;
  // The sum leaves out the two head bytes and the length byte.
  view.checksumOk = f[43] == checksum(f, 3, 43);
  for (int n = 0; n < kSurfaceButtons; ++n)
    if (bitAt(f, n)) view.litLeds.push_back(n);
  view.encoderLamp = f[10] & 0x80;
  for (int i = 0; i < kSurfaceFaders; ++i) {
    // Low byte first, with the move flag in the top bit: 58 82 gives target 600 and move set.
    view.faderTarget[i] = (f[12 + 2 * i] & 0x7F) * 256 + f[11 + 2 * i];
    view.faderMove[i] = f[12 + 2 * i] & 0x80;
  }
  for (int i = 0; i < 8; ++i) view.stripMeters[i] = f[29 + i];
  view.masterLeft = f[37] | f[38] << 8;
  view.masterRight = f[39] | f[40] << 8;
  return view;
}

Bytes WriteInputFrame(const SurfaceControls& c) {
  Bytes f(30, 0);
  f[0] = f[1] = kHead;
  // Counts bytes 3 to 28, without the checksum at 29.
  f[2] = 26;
  for (int n = 0; n < kSurfaceButtons; ++n)
    if (c.pressed[n]) setBit(f, n);
  // The mask makes the counter wrap, so 128 goes out as 0 and never spills into the fine flag in
  // bit 7.
  f[10] = static_cast<uint8_t>((c.encoderCount & 0x7F) | (c.encoderFine ? 0x80 : 0));
  for (int i = 0; i < kSurfaceFaders; ++i) {
    if (c.touchedFader[i]) {
      f[11 + 2 * i] = static_cast<uint8_t>(*c.touchedFader[i] & 0xFF);
      // Bit 7 must stay clear here, because a set bit means that the fader has nothing to report.
      f[12 + 2 * i] = static_cast<uint8_t>((*c.touchedFader[i] >> 8) & 0x7F);
    } else {
      f[12 + 2 * i] = 0x80;  // nothing to report
    }
  }
  f[29] = checksum(f, 3, 29);
  return f;
}

std::optional<PhantomCommand> ReadPhantomCommand(const Bytes& f) {
  if (f.size() != 7 || f[0] != kHead || f[1] != kHead || f[2] != 0x03 || f[3] != 0x02) return std::nullopt;
  // The literal 2 is byte 3, already checked above. Channel 1 with value 1 needs checksum 0xFB.
  return PhantomCommand{f[4], f[5], f[6] == static_cast<uint8_t>(0xFF - ((2 + f[4] + f[5]) & 0xFF))};
}

Bytes WriteRs485Request(int op, int reg, int data, bool corruptCrc) {
  Bytes p = {0xAB,
             0xAB,
             0x0C,
             0x01,
             0x00,
             0x00,
             0x00,
             static_cast<uint8_t>(op),
             static_cast<uint8_t>(reg >> 8),
             static_cast<uint8_t>(reg & 0xFF),
             static_cast<uint8_t>(data >> 8),
             static_cast<uint8_t>(data & 0xFF)};
  uint16_t crc = crcModbus(p, 2, 12);
  // Flipping fixed bits always yields a different CRC, so the request is sure to be wrong.
  if (corruptCrc) crc ^= 0x5555;
  // High byte first, the reverse of the usual Modbus RTU order.
  p.push_back(static_cast<uint8_t>(crc >> 8));
  p.push_back(static_cast<uint8_t>(crc & 0xFF));
  return p;
}

std::optional<Rs485Answer> ReadRs485Answer(const Bytes& b) {
  if (b.size() < 8) return std::nullopt;
  Rs485Answer a;
  // Byte 2 counts itself and what follows it, so 0x0C means 14 bytes in total.
  a.size = static_cast<size_t>(b[2]) + 2;
  if (b.size() < a.size) return std::nullopt;
  a.op = b[7];
  if (a.op == 3 && a.size >= 10) {
    const size_t n = (a.size - 10) / 2;
    for (size_t i = 0; i < n; ++i) a.values.push_back(b[8 + 2 * i] << 8 | b[9 + 2 * i]);
    // With two registers the values fill bytes 8 to 11 and the CRC sits at 12, but it is computed
    // over bytes 2 to 9 only.
    const uint16_t crc = crcModbus(b, 2, 2 * n + 6);
    a.crcOk = (b[2 * n + 8] << 8 | b[2 * n + 9]) == crc;
  } else if (a.size == 14) {
    a.crcOk = (b[12] << 8 | b[13]) == crcModbus(b, 2, 12);
  }
  return a;
}

Bytes WriteVersionReply(uint8_t command, const std::vector<uint8_t>& pairs) {
  // The length counts the command byte and the pairs, but not the checksum.
  Bytes reply = {kHead, kHead, static_cast<uint8_t>(pairs.size() + 1), command};
  for (uint8_t b : pairs) reply.push_back(b);
  reply.push_back(checksum(reply, 3, reply.size()));
  return reply;
}

const std::array<const char*, kSurfaceButtons>& SurfaceButtonNames() {
  // The position is the bit number in the frames, so entries must not move: "/mute/1" is 46, byte
  // 4 bit 6.
  static const std::array<const char*, kSurfaceButtons> names = {
      "/click",  "/menu",    "/back",   "/copy",   "/paste",  "/play",   "/mute/9", "/solo/9", "/sel/9",  "/a",
      "/b",      "/c",       "/d",      "/fx",     "/next",   "/in1",    "/in2",    "/bus",    "/pre",    "/send",
      "/record", "/user1",   "/mute/7", "/solo/7", "/sel/7",  "/user2",  "/mute/8", "/solo/8", "/sel/8",  "/view_user",
      "/mute/5", "/solo/5",  "/sel/5",  "/mg1",    "/mute/6", "/solo/6", "/sel/6",  "/mg2",    "/mute/3", "/solo/3",
      "/sel/3",  "/view_mg", "/mute/4", "/solo/4", "/sel/4",  "/dca",    "/mute/1", "/solo/1", "/sel/1",  "",
      "/mute/2", "/solo/2",  "/sel/2",  "/meter",  "/scene",  "/routing"};
  return names;
}

int SurfaceButtonIndex(const std::string& name) {
  // Without this an empty name would match the unnamed index 49.
  if (name.empty()) return -1;
  const auto& names = SurfaceButtonNames();
  for (int i = 0; i < kSurfaceButtons; ++i)
    if (name == names[i]) return i;
  return -1;
}

}  // namespace sim
