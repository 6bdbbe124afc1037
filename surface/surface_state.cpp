// Small operations every surface part uses: LEDs, motor faders, strips and
// store reads.
#include "surface/surface_state.h"

#include <fmt/format.h>

#include "cb/bit_map.h"
#include "cb/cb_data.h"
#include "data/fader_law.h"
#include "data/store.h"
#include "msg/number_text.h"
#include "surface/control_board_event.h"

namespace surface {

// The position is the layer number, so the order must agree with kFirstUserLayer (4) and
// kMeterMasterLayer (6); moving a name makes LayerByName return a different layer.
const std::array<std::string_view, kLayerCount> layerIDMapVerse = {"in1",   "in2",   "dca",        "bus",
                                                                   "user1", "user2", "meterMaster"};

int LayerByName(std::string_view name) {
  for (int i = 0; i < kLayerCount; ++i)
    if (layerIDMapVerse[i] == name) return i;
  return -1;
}

int StripLed(std::string_view function, int strip) { return cb::BitMapIndex(fmt::format("/{}/{}", function, strip)); }

namespace {
int ledStat(const std::string& stat) {
  if (stat == "on") return cb::kLedOn;
  if (stat == "blink") return cb::kLedBlink;
  if (stat == "blinkFast") return cb::kLedBlinkFast;
  if (stat == "flash") return cb::kLedFlash;
  return cb::kLedOff;
}
}  // namespace

void setLED(const std::string& led, const std::string& stat) {
  // A negative index means the name has no LED, and nothing is written.
  const int id = cb::BitMapIndex(led);
  if (id >= 0) cb::SetData("/led", id, ledStat(stat));
}

void setLEDID(int ledID, const std::string& stat) {
  if (ledID >= 0) cb::SetData("/led", ledID, ledStat(stat));
}

void setFader(int fader, int value) { cb::SetData("/fader", fader, value); }

int ValidModule(int module) { return module >= 0 && module < surface::kModuleCount ? module : -1; }

int LayerStripModule(int layer, int i) {
  if (i < 0 || i >= kStripsPerLayer) return -1;
  // Layer 2 with i = 3 gives module 19.
  if (layer >= 0 && layer < kFirstUserLayer) return i + kStripsPerLayer * layer;
  // The two user layers share one slot array: layer 5 with i = 2 reads slot 10. ValidModule turns
  // an out-of-range slot value into -1.
  if (IsUserLayer(layer)) return ValidModule(cbStat.UserMod[(layer - kFirstUserLayer) * kStripsPerLayer + i]);
  if (layer == kMeterMasterLayer) return kFirstBus + i;
  return -1;
}

// Strips count from 1 here and from 0 in LayerStripModule; strip 9, the master, therefore gives
// -1.
int StripModule(int strip) { return LayerStripModule(cbStat.LayerID, strip - 1); }

double StoreNumber(const std::string& key) { return msg::RealOrZero(data::GetValue(key)); }

// Text that does not parse counts as 0 dB, not as silence.
int FaderPositionOf(const std::string& key) { return data::FaderPositionForDb(StoreNumber(key)); }

std::string BareName(int module) {
  // The index is not checked here, so callers must pass a valid module.
  const std::string& name = surface::cbComp.modName[module];
  return name.size() > 2 ? name.substr(2) : std::string();
}

int GeqBand(int strip) {
  const int64_t page = cbStat.GeqBindID;
  if (page < 1 || page > 8) return 0;
  // Pages 1..4 cover bands 1..32 and pages 5..8 repeat them for the second EQ: page 5, strip 0 is
  // band 1 again. The last strip of pages 4 and 8 gives 32, which geqMode leaves out.
  return static_cast<int>((strip + 8 * page - 8) % 32) + 1;
}

std::string GeqGainKey(int band) { return fmt::format("/_geq{}/_geq/geqGain{}", cbStat.GeqBindID <= 4 ? 1 : 2, band); }

std::string Describe(const ControlBoardEvent& e) {
  return fmt::format("{{{} {} {} {} {}}}", e.Ignore, e.Sender, e.Comp, e.Id, e.Value);
}

}  // namespace surface
