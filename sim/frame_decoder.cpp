/*
 * Cuts a byte stream into length-prefixed frames, however the reads split it. Feed appends to
 * buffer_, takes out the complete frames and faults in stream order, and keeps an unfinished tail
 * for the next call.
 */
#include "sim/frame_decoder.h"

namespace sim {
namespace {

constexpr size_t kHeader = 5;

int upperHex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::vector<DecodedFrame> FrameDecoder::Feed(std::string_view bytes) {
  buffer_.append(bytes);
  std::vector<DecodedFrame> out;
  size_t pos = 0;
  while (pos < buffer_.size()) {
    if (buffer_[pos] != '|') {
      size_t next = buffer_.find('|', pos);
      if (next == std::string::npos) next = buffer_.size();
      out.push_back({{}, "bytes outside a frame", buffer_.substr(pos, next - pos)});
      pos = next;
      continue;
    }
    if (buffer_.size() - pos < kHeader) break;
    size_t length = 0;
    bool valid = true;
    for (size_t i = 1; i < kHeader; ++i) {
      int digit = upperHex(buffer_[pos + i]);
      valid = valid && digit >= 0;
      length = length * 16 + static_cast<size_t>(digit < 0 ? 0 : digit);
    }
    if (!valid) {
      out.push_back({{}, "length field is not four upper-case hexadecimal digits", buffer_.substr(pos, kHeader)});
      // Only the "|" is skipped, so a good frame starting inside the rejected five bytes is still
      // found.
      ++pos;  // resynchronise at the next "|"
      continue;
    }
    // For "|0003ab" the length is 3 but two payload bytes are there, so it waits; "|0003abc"
    // yields "abc" and moves pos by 8.
    if (buffer_.size() - pos - kHeader < length) break;
    out.push_back({buffer_.substr(pos + kHeader, length), {}, {}});
    pos += kHeader + length;
  }
  buffer_.erase(0, pos);
  return out;
}

}  // namespace sim
