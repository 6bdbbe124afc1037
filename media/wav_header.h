// The 44-byte header of a PCM WAV file as the recorder writes it.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace media {

inline constexpr uint32_t kWavHeaderSize = 44;
inline constexpr uint16_t kRecordChannels = 2;
inline constexpr uint32_t kRecordSampleRate = 44100;
inline constexpr uint16_t kRecordBitsPerSample = 16;
inline constexpr uint32_t kRecordByteRate = kRecordSampleRate * kRecordChannels * kRecordBitsPerSample / 8;
// The largest data size the two 32-bit size fields can describe.
inline constexpr uint64_t kMaxWavDataBytes = 0xFFFFFFFFull - 36;

struct WavHeader {
  uint32_t ChunkID = 0;
  uint32_t ChunkSize = 0;
  uint32_t Format = 0;
  uint32_t Subchunk1ID = 0;
  uint32_t Subchunk1Size = 0;
  uint16_t AudioFormat = 0;
  uint16_t NumChannels = 0;
  uint32_t SampleRate = 0;
  uint32_t ByteRate = 0;
  uint16_t BlockAlign = 0;
  uint16_t BitsPerSample = 0;
  uint32_t Subchunk2ID = 0;
  uint32_t Subchunk2Size = 0;
};

// 32-bit value stored byte-reversed: the IDs are set from the big-endian
// reading of their letters so that the little-endian record spells them.
uint32_t WriteUint32BigEnd(uint32_t v);

// The header of a file with dataBytes of PCM (clamped to what fits).
WavHeader InitWavHeader(uint64_t dataBytes = 0);

std::array<uint8_t, kWavHeaderSize> EncodeWavHeader(const WavHeader& header);

// "%x" of every field, one per line, for the debug log.
std::string DescribeWavHeader(const WavHeader& header);

}  // namespace media
