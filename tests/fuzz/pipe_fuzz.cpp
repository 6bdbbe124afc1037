// What the DSP link reads from its pipes: the UI application's data and
// command pipes (packet scan, then the records as UI events and their
// parsing) and the DSP's meter blocks (surface meters, WebSocket frame).
// The first byte picks the pipe, the rest is what one read returned.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "dsp/packet_scan.h"
#include "msg/pipe_ui_events.h"
#include "msg/ui_event_parse.h"
#include "surface/surface_state.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/mixer_fixture.h"
#include "web/meter_ws_data.h"

namespace {

constexpr size_t kMeterBlock = 100;

void parse(const msg::UiEvent& event) {
  msg::UiEventParsed parsed;
  if (!msg::UnmarshalUiEvent(event, parsed)) return;
  FUZZ_CHECK(parsed.Role == "/client");
  FUZZ_CHECK(parsed.Client == "/android");
}

void meterBlocks(std::span<const uint8_t> bytes) {
  fuzzsupport::BuildMixerOnce();
  std::array<uint8_t, kMeterBlock> block{};  // a short read renews the front only, as on the pipe
  while (!bytes.empty()) {
    const size_t n = std::min(bytes.size(), block.size());
    std::copy_n(bytes.begin(), n, block.begin());
    bytes = bytes.subspan(n);
    {
      data::MixerStateGuard guard(data::MixerStateMutex);
      surface::RenderMeters(block);
    }
    web::meterWsData.Update(block);
    const auto frame = web::meterWsData.Snapshot();
    FUZZ_CHECK(std::equal(block.begin(), block.end(), frame->begin() + web::kMeterWsHeaderSize));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view read(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0: {
      int events = 0;
      msg::DataPacketsToUiEvents(read, [&](const msg::UiEvent& e) {
        ++events;
        parse(e);
      });
      FUZZ_CHECK(events <= dsp::ScanUiPackets(read, [](const dsp::UiPacket&) {}));
      break;
    }
    case 1: msg::CommandPacketsToUiEvents(read, parse); break;
    default: meterBlocks({data + 1, size - 1});
  }
  return 0;
}
