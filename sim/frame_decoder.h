// The reading side of the service's outbound pipes, as the DSP process and
// the UI application see them: "|", four upper-case hexadecimal digits of
// payload length, the payload. Strict, so a test sees every framing fault.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct DecodedFrame {
  std::string payload;  // the payload when error is empty
  std::string error;    // what was wrong; bytes holds what was skipped
  std::string bytes;
};

class FrameDecoder {
 public:
  // Takes the bytes of one read; returns the frames (and faults) completed by them.
  std::vector<DecodedFrame> Feed(std::string_view bytes);
  // Bytes of a frame not yet complete.
  size_t Pending() const { return buffer_.size(); }

 private:
  std::string buffer_;
};

}  // namespace sim
