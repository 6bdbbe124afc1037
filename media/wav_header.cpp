/*
 * Builds the recorder's WAV header as a struct and turns it into file bytes or log text.
 * InitWavHeader fills the fields from a data length and the fixed recording format, and
 * EncodeWavHeader writes them in file order, low byte first. The four-letter IDs are stored
 * byte-reversed so that one writer serves numbers and text alike.
 */
#include "media/wav_header.h"

#include <fmt/format.h>

#include <algorithm>

namespace media {
namespace {

constexpr uint32_t fourCC(const char (&letters)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(letters[0])) << 24 |
         static_cast<uint32_t>(static_cast<uint8_t>(letters[1])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(letters[2])) << 8 | static_cast<uint8_t>(letters[3]);
}

template <class T>
void putLittleEndian(uint8_t*& out, T v) {
  for (size_t i = 0; i < sizeof(T); ++i) *out++ = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

// "RIFF" reads as 0x52494646 and is reversed to 0x46464952, which the little-endian writer emits
// as 52 49 46 46, the letters in order.
uint32_t WriteUint32BigEnd(uint32_t v) { return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24); }

WavHeader InitWavHeader(uint64_t dataBytes) {
  const auto data = static_cast<uint32_t>(std::min(dataBytes, kMaxWavDataBytes));
  WavHeader h;
  h.ChunkID = WriteUint32BigEnd(fourCC("RIFF"));
  // The 36 bytes between this field and the samples are 4 for Format, 24 for the fmt chunk and 8
  // for the data chunk's head; the clamp above keeps the sum from wrapping.
  h.ChunkSize = 36 + data;
  h.Format = WriteUint32BigEnd(fourCC("WAVE"));
  h.Subchunk1ID = WriteUint32BigEnd(fourCC("fmt "));
  h.Subchunk1Size = 16;
  h.AudioFormat = 1;
  h.NumChannels = kRecordChannels;
  h.SampleRate = kRecordSampleRate;
  h.ByteRate = kRecordByteRate;
  h.BlockAlign = kRecordChannels * kRecordBitsPerSample / 8;
  h.BitsPerSample = kRecordBitsPerSample;
  h.Subchunk2ID = WriteUint32BigEnd(fourCC("data"));
  h.Subchunk2Size = data;
  return h;
}

std::array<uint8_t, kWavHeaderSize> EncodeWavHeader(const WavHeader& h) {
  std::array<uint8_t, kWavHeaderSize> bytes{};
  uint8_t* out = bytes.data();
  // Each field's type sets how many bytes it takes, and their sum must stay kWavHeaderSize, as
  // nothing checks out against the array's end.
  for (uint32_t v : {h.ChunkID, h.ChunkSize, h.Format, h.Subchunk1ID, h.Subchunk1Size}) putLittleEndian(out, v);
  putLittleEndian(out, h.AudioFormat);
  putLittleEndian(out, h.NumChannels);
  putLittleEndian(out, h.SampleRate);
  putLittleEndian(out, h.ByteRate);
  putLittleEndian(out, h.BlockAlign);
  putLittleEndian(out, h.BitsPerSample);
  putLittleEndian(out, h.Subchunk2ID);
  putLittleEndian(out, h.Subchunk2Size);
  return bytes;
}

std::string DescribeWavHeader(const WavHeader& h) {
  std::string out;
  for (uint32_t v : {h.ChunkID, h.ChunkSize, h.Format, h.Subchunk1ID, h.Subchunk1Size, uint32_t{h.AudioFormat},
                     uint32_t{h.NumChannels}, h.SampleRate, h.ByteRate, uint32_t{h.BlockAlign},
                     uint32_t{h.BitsPerSample}, h.Subchunk2ID, h.Subchunk2Size})
    out += fmt::format("{:x}\n", v);
  return out;
}

}  // namespace media
