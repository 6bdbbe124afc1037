/*
 * Builds and checks the byte frames, and turns received ones into changes or events. Surface
 * frames carry a complemented 8-bit sum, RS485 packets a CRC. The functions keep no state:
 * CompareInputFrames gets both frames from its caller, and TakeRs485Packet works on the caller's
 * buffer, which has to persist between reads.
 */
#include "cb/frames.h"

#include <algorithm>

#include "cb/bit_map.h"
#include "cb/crc16.h"

namespace cb {

uint8_t FrameChecksum(std::span<const uint8_t> payload) {
  uint8_t sum = 0;
  for (uint8_t b : payload) sum = static_cast<uint8_t>(sum + b);
  return static_cast<uint8_t>(~sum);
}

void SealStateFrame(StateFrame& frame) {
  frame[0] = kFrameHead;
  frame[1] = kFrameHead;
  frame[2] = kStateFrameThirdByte;
  // Sums bytes 3..42 into byte 43, so the payload must be complete before sealing; a later change
  // would make the checksum wrong.
  frame[kStateFrameSize - 1] = FrameChecksum(std::span(frame).subspan(3, kStateFrameSize - 4));
}

bool InputFrameValid(std::span<const uint8_t> frame) {
  // The size is tested first, so a short or empty read is never indexed. The third byte is not
  // checked.
  return frame.size() == kInputFrameSize && frame[0] == kFrameHead && frame[1] == kFrameHead &&
         frame[kInputFrameSize - 1] == FrameChecksum(frame.subspan(3, kInputFrameSize - 4));
}

int EncoderDelta(int oldCount, int newCount) {
  int delta = (newCount & 0x7F) - (oldCount & 0x7F);
  // Takes the short way round the 7-bit counter: from 126 to 2 the difference is -124, which
  // becomes 4 steps forward; from 2 to 126 it becomes -4.
  if (delta < -63) delta += 128;
  else if (delta >= 64) delta -= 128;
  return delta;
}

InputChanges CompareInputFrames(const InputFrame& previous, const InputFrame& current) {
  InputChanges changes;
  bool buttonsDiffer = false;
  // Buttons sit in the same bytes 3..9 as the LEDs; the bits are walked only when one of these
  // bytes differs.
  for (size_t i = kLedBytesAt; i < kEncoderByteAt; ++i) buttonsDiffer |= previous[i] != current[i];
  if (buttonsDiffer) {
    for (int n = 0; n < BtnCount; ++n) {
      const bool was = previous[BitByte(n)] & BitMask(n);
      const bool is = current[BitByte(n)] & BitMask(n);
      if (was != is) changes.buttons.emplace_back(n, is ? 1 : 0);
    }
  }
  for (int f = 0; f < FadeCount; ++f) {
    const uint8_t low = current[kFaderBytesAt + 2 * f];
    const uint8_t high = current[kFaderBytesAt + 2 * f + 1];
    // Here a clear flag marks a position to report. The previous frame is not consulted, so an
    // unmoved fader is reported again. High 3 and low 255 give 1023.
    if (!(high & kFaderMoveFlag)) changes.faders.emplace_back(f, high * 256 + low);
  }
  const uint8_t oldEnc = previous[kEncoderByteAt], newEnc = current[kEncoderByteAt];
  // A change of the fine bit alone is no event; the counter has to move.
  if ((oldEnc & 0x7F) != (newEnc & 0x7F))
    changes.encoder = std::make_pair((newEnc & 0x80) != 0, EncoderDelta(oldEnc, newEnc));
  return changes;
}

std::array<uint8_t, 5> VersionRequest(uint8_t command) {
  return {kFrameHead, kFrameHead, 0x01, command, static_cast<uint8_t>(~command)};
}

std::array<uint8_t, 7> PhantomPowerCommand(int channel, int value) {
  const uint8_t ch = static_cast<uint8_t>(channel);
  const uint8_t on = value == 1 ? 1 : 0;
  // Channel 5 on sums to 0x02 + 5 + 1 = 8, so the last byte is 0xF7.
  return {kFrameHead, kFrameHead, 0x03, 0x02, ch, on, static_cast<uint8_t>(~(0x02 + ch + on))};
}

std::optional<RS485Event> ParseRs485Packet(std::span<const uint8_t> b) {
  if (b.size() < kRs485PacketSize || b[0] != 0xAB || b[1] != 0xAB || b[2] != 0x0C) return std::nullopt;
  if (Crc16Modbus(b.subspan(2, 10)) != (b[12] << 8 | b[13])) return std::nullopt;
  RS485Event event{b[7], b[8] << 8 | b[9], b[10] << 8 | b[11], {}};
  std::copy_n(b.begin(), kRs485PacketSize, event.Request.begin());
  return event;
}

std::optional<RS485Event> TakeRs485Packet(std::vector<uint8_t>& pending) {
  static constexpr std::array<uint8_t, 3> kStart{0xAB, 0xAB, 0x0C};
  for (;;) {
    auto start = std::search(pending.begin(), pending.end(), kStart.begin(), kStart.end());
    if (start == pending.end()) {
      // Keep only a tail that may still become a start.
      size_t keep = 0;
      // Tries the longer tail first: a buffer ending in 0xAB 0xAB keeps two bytes, one ending in a
      // single 0xAB keeps one, otherwise it is emptied.
      for (size_t n = std::min<size_t>(2, pending.size()); n > 0 && keep == 0; --n)
        if (std::equal(pending.end() - n, pending.end(), kStart.begin())) keep = n;
      pending.erase(pending.begin(), pending.end() - keep);
      return std::nullopt;
    }
    pending.erase(pending.begin(), start);
    if (pending.size() < kRs485PacketSize) return std::nullopt;
    auto event = ParseRs485Packet(pending);
    if (!event) {
      // Drops one byte, not a whole packet length, since a real start may lie inside the false
      // one. Each round shortens the buffer, so the loop ends.
      pending.erase(pending.begin());
      continue;
    }
    pending.erase(pending.begin(), pending.begin() + kRs485PacketSize);
    return event;
  }
}

std::array<uint8_t, kRs485PacketSize> EncodeRs485Packet(const RS485Event& e) {
  std::array<uint8_t, kRs485PacketSize> p{0xAB,
                                          0xAB,
                                          0x0C,
                                          0,
                                          0,
                                          0,
                                          0,
                                          static_cast<uint8_t>(e.OpCode),
                                          static_cast<uint8_t>(e.Register >> 8),
                                          static_cast<uint8_t>(e.Register),
                                          static_cast<uint8_t>(e.Data >> 8),
                                          static_cast<uint8_t>(e.Data)};
  // The CRC covers bytes 2..11, so it is taken once the fields are in place.
  const uint16_t crc = Crc16Modbus(std::span(p).subspan(2, 10));
  p[12] = static_cast<uint8_t>(crc >> 8);
  p[13] = static_cast<uint8_t>(crc);
  return p;
}

}  // namespace cb
