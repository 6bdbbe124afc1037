// The serial links: the surface's 30-byte input frames, one per exchange
// pass, and the bridge's RS485 receive buffer. The first byte picks the link
// (and, for the surface, whether the frames get valid heads and checksums so
// the input gets past the frame check); the rest is what the port delivered.
#include <cstdint>
#include <span>
#include <vector>

#include "cb/cb_data.h"
#include "cb/cb_module.h"
#include "cb/exchange_cycle.h"
#include "cb/frames.h"
#include "surface/cb_events.h"
#include "surface/rs485.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/mixer_fixture.h"

namespace {

std::vector<surface::ControlBoardEvent> reported;

void installLink() {
  static const bool installed = [] {
    cb::CBModule module;
    module.CbBtnEventCallback = [](int b, int s) { reported.push_back({false, "cb", "Btn", b, s}); };
    module.CbFaderEventCallback = [](int f, int v) { reported.push_back({false, "cb", "Fader", f, v}); };
    module.CbEncEventCallback = [](bool fine, int d) { reported.push_back({false, "cb", "Enc", fine ? 1 : 0, d}); };
    cb::Setup(module);
    return true;
  }();
  (void)installed;
}

void surfaceFrames(std::span<const uint8_t> bytes, bool seal) {
  cb::ResetInputBaseline();
  cb::IsControlEnable = true;
  while (!bytes.empty()) {
    std::vector<uint8_t> frame(bytes.begin(), bytes.begin() + std::min(bytes.size(), cb::kInputFrameSize));
    bytes = bytes.subspan(frame.size());
    if (seal && frame.size() == cb::kInputFrameSize) {
      frame[0] = frame[1] = cb::kFrameHead;
      frame.back() = cb::FrameChecksum(std::span(frame).subspan(3, cb::kInputFrameSize - 4));
    }
    reported.clear();
    cb::HandleInputFrame(frame);
    for (const auto& event : reported) {
      if (event.Comp == "Btn") FUZZ_CHECK(event.Id >= 0 && event.Id < cb::BtnCount);
      if (event.Comp == "Fader") FUZZ_CHECK(event.Id >= 0 && event.Id < cb::FadeCount);
      if (event.Comp == "Enc")
        FUZZ_CHECK(event.Value >= -64 && event.Value <= 64);  // a jump of 64 either way keeps its size
      data::MixerStateGuard guard(data::MixerStateMutex);
      (void)surface::CBEventToUiEvent(event);
      fuzzsupport::DrainQueues();
    }
  }
}

// Reads arrive in pieces of the sizes the first byte of each piece says.
void rs485Stream(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> pending;
  while (!bytes.empty()) {
    const size_t n = std::min<size_t>(bytes.size(), 1 + bytes[0] % 32);
    pending.insert(pending.end(), bytes.begin(), bytes.begin() + n);
    bytes = bytes.subspan(n);
    while (auto event = cb::TakeRs485Packet(pending)) {
      const auto again = cb::ParseRs485Packet(event->Request);
      FUZZ_CHECK(again && again->OpCode == event->OpCode && again->Register == event->Register &&
                 again->Data == event->Data);
      if (event->OpCode == 3 && event->Data <= 3) {
        data::MixerStateGuard guard(data::MixerStateMutex);
        const auto answer = surface::rs485ReadResponse(*event);
        FUZZ_CHECK(!answer.empty());
      }
    }
    FUZZ_CHECK(pending.size() < cb::kRs485PacketSize);  // never more than one partial request
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  fuzzsupport::BuildMixerOnce();
  installLink();
  const std::span<const uint8_t> rest(data + 1, size - 1);
  if (data[0] & 1) rs485Stream(rest);
  else surfaceFrames(rest, data[0] & 2);
  return 0;
}
