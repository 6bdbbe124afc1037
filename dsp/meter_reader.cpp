#include <unistd.h>

#include <array>
#include <cstdint>

#include "dsp/inbound_pipe.h"
#include "dsp/link.h"
#include "dsp/pipes.h"
#include "dsp/readers.h"
#include "logger/event_guard.h"
#include "logger/logger.h"

namespace dsp {
namespace {

// Shorter reads are no meter block.
constexpr ssize_t kMinMeterRead = 80;

}  // namespace

void MeterThread() {
  LOG_DEBUG("Dsp meter thread");
  if (!LinkEnabled()) return;
  pollfd pipe{OpenInboundPipe(dspMeterPipe), POLLIN, 0};
  // Reused for every read, as the DSP's short blocks only renew their front.
  std::array<uint8_t, kMeterBlockSize> block{};
  for (;;) {
    if (!WaitReadable({&pipe, 1})) {
      LOG_ERROR("Dsp meter pipe wait failed");
      return;
    }
    const ssize_t n = ::read(pipe.fd, block.data(), block.size());
    if (n >= kMinMeterRead && Module().DspMeterCallback)
      logger::HandleOneEvent("MeterThread", dspMeterPipe, [&] { Module().DspMeterCallback(block); });
  }
}

}  // namespace dsp
