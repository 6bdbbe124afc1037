// What the OSC gateway reads from UDP: one datagram per input, decoded by
// the bounded codec and then handled as a control source's requests would be
// (sets, queries, toggles, steps, fades, subscriptions, dumps).
//
// Properties: whatever decodes re-encodes to an equal message, and a single
// message that came in canonical form (with a type tag string) re-encodes to
// the very bytes it came as; the decoded messages in a bundle (none of them,
// all of them) decode back; a datagram that does not decode gives nothing.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <span>
#include <thread>

#include "osc/codec.h"
#include "osc/gateway_state.h"
#include "osc/requests.h"
#include "platform/board_root.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/mixer_fixture.h"
#include "tests/fuzz/scratch_dir.h"

namespace {

// Commands reach the board's files, GPIO lines and scripts: all of them
// under a root of the target's own, never the host's.
void rootInScratch() {
  static const fuzzsupport::ScratchDir dir("zr56fuzzosc");
  static const bool rooted = (platform::SetBoardRoot((dir.Path() / "root").string()), true);
  (void)rooted;
}

// The pipeline's queues are bounded and a bundle may hold 64 changes: a
// drainer stands in for the writer task, as on the board.
void startDrainer() {
  static const bool started = [] {
    std::thread([] {
      while (true) {
        fuzzsupport::DrainQueues();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    }).detach();
    return true;
  }();
  (void)started;
}

bool hasNaN(const osc::Message& m) {
  for (const auto& a : m.Args)
    if ((a.Type == 'f' || a.Type == 'd') && std::isnan(a.Real)) return true;
  return false;
}

void roundTrip(std::span<const uint8_t> bytes, const std::vector<osc::Message>& messages) {
  for (const auto& m : messages) {
    const auto wire = osc::EncodeMessage(m);
    FUZZ_CHECK(wire.size() == osc::EncodedSize(m));
    std::vector<osc::Message> again;
    FUZZ_CHECK(osc::DecodeDatagram(wire, again));
    FUZZ_CHECK(again.size() == 1);
    FUZZ_CHECK(osc::EncodeMessage(again[0]) == wire);
    if (!hasNaN(m)) FUZZ_CHECK(again[0] == m);
  }
  // One message with its type tags (not the old form, only the address):
  // the same bytes back. NaN payloads may change on a float's way through double.
  const bool bundle = !bytes.empty() && bytes[0] == '#';
  if (!bundle && messages.size() == 1 && !hasNaN(messages[0])) {
    const size_t addressOnly = (messages[0].Address.size() + 4) & ~size_t{3};
    if (bytes.size() != addressOnly) {
      const auto wire = osc::EncodeMessage(messages[0]);
      FUZZ_CHECK(std::equal(wire.begin(), wire.end(), bytes.begin(), bytes.end()));
    }
  }
}

// A bundle of the first k decoded messages decodes back to them, for k = 0
// (an empty bundle is valid OSC) and k = all.
void rebundle(const std::vector<osc::Message>& messages) {
  std::vector<std::vector<uint8_t>> elements;
  for (const auto& m : messages) elements.push_back(osc::EncodeMessage(m));
  for (size_t k : {size_t{0}, elements.size()}) {
    const auto bundle = osc::EncodeBundle(std::span(elements).first(k));
    if (bundle.size() > osc::kMaxDatagramBytes) continue;
    std::vector<osc::Message> again;
    FUZZ_CHECK(osc::DecodeDatagram(bundle, again));
    FUZZ_CHECK(again.size() == k);
    for (size_t i = 0; i < k; ++i) FUZZ_CHECK(osc::EncodeMessage(again[i]) == elements[i]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rootInScratch();
  fuzzsupport::BuildMixerOnce();
  startDrainer();
  const std::span<const uint8_t> bytes(data, size);
  std::vector<osc::Message> messages;
  if (osc::DecodeDatagram(bytes, messages)) {
    roundTrip(bytes, messages);
    rebundle(messages);
  } else {
    FUZZ_CHECK(messages.empty());
  }

  // A fresh gateway per input, with no socket: replies go nowhere.
  osc::Gateway g;
  g.Allow = {{*osc::ParseCidr("127.0.0.0/8"), osc::Access::Control}};
  osc::HandleDatagram(g, osc::Peer{0x7f000001, 9000}, bytes);
  return 0;
}
