#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

#include "dsp/inbound_pipe.h"
#include "dsp/link.h"
#include "dsp/pipes.h"
#include "dsp/readers.h"
#include "logger/event_guard.h"
#include "logger/logger.h"
#include "web/meter_ws_data.h"

namespace dsp {
namespace {

// Shorter reads are no meter block.
constexpr ssize_t kMinMeterRead = 80;

void fillFloor(std::array<uint8_t, kMeterBlockSize>& block) { block.fill(static_cast<uint8_t>(web::kMeterFloorDb)); }

}  // namespace

void MeterThread() {
  LOG_DEBUG("Dsp meter thread");
  if (!LinkEnabled()) return;
  pollfd pipe{OpenInboundPipe(dspMeterPipe), POLLIN, 0};
  // Reused for every read, as the DSP's short blocks only renew their front;
  // what no block has set yet lies at the floor, never at 0 dB (full scale).
  std::array<uint8_t, kMeterBlockSize> block;
  fillFloor(block);
  // When the meters fall to the floor unless another block comes; none while
  // they lie there already.
  std::optional<std::chrono::steady_clock::time_point> silentAt;
  for (;;) {
    const PipeWait waited = WaitReadableUntil({&pipe, 1}, silentAt);
    if (waited == PipeWait::Failed) {
      LOG_ERROR("Dsp meter pipe wait failed");
      return;
    }
    if (waited == PipeWait::TimedOut) {
      silentAt.reset();
      fillFloor(block);
      if (Module().DspMeterSilenceCallback)
        logger::HandleOneEvent("MeterThread", dspMeterPipe, [&] { Module().DspMeterSilenceCallback(); });
      continue;
    }
    const ssize_t n = ::read(pipe.fd, block.data(), block.size());
    if (n < kMinMeterRead) continue;
    silentAt = std::chrono::steady_clock::now() + kMeterSilence;
    if (Module().DspMeterCallback)
      logger::HandleOneEvent("MeterThread", dspMeterPipe, [&] { Module().DspMeterCallback(block); });
  }
}

}  // namespace dsp
