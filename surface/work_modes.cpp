// Work modes: the strips show the channel faders ("normal"), the sends of the
// selected module ("send"), one page of sources into the selected bus ("bus")
// or eight bands of a graphic EQ ("geq").
#include <fmt/format.h>

#include "cb/frames.h"
#include "data/store.h"
#include "logger/logger.h"
#include "surface/surface_state.h"

namespace surface {

namespace {

// The graphic EQ spans +-18 dB over positions 0..1000, 0 dB at 500.
int geqPosition(double gain) {
  // A gain of 0 dB gives 500, -18 dB gives 0 and +6 dB gives 666 after truncation.
  const double position = gain / 18 * 500 + 500;
  // Written as a negated comparison so that NaN also ends up at 0 instead of reaching the integer
  // conversion.
  if (!(position >= 0)) return 0;
  return position > cb::kFaderMax ? cb::kFaderMax : static_cast<int>(position);
}

void normalMode() {
  // Set before CBSwitchLayer, so code that reads the mode during the switch already finds
  // "normal".
  cbStat.WorkMode = "normal";
  setLED("/send", "off");
  CBSwitchLayer(cbStat.LayerID, false, false, true);
  const int sel = cbStat.SelMod;
  // Module 19 lights strip 4, whichever layer is showing. A negative selection gives 0, which
  // matches no strip and turns all nine select LEDs off.
  const int lit = sel == surface::kMasterIndex ? kMasterStrip : sel >= 0 ? sel % 8 + 1 : 0;
  for (int k = 1; k <= kMasterStrip; ++k) setLEDID(StripLed("sel", k), OnOff(k == lit));
}

void sendMode() {
  cbStat.WorkMode = "send";
  setLED("/send", "on");
  const int sel = ValidModule(cbStat.SelMod);
  // Without a valid selection the name stays empty, so modName is never read with a bad index.
  const std::string name = sel >= 0 ? cbComp.modName[sel] : std::string();
  for (int b = 1; b <= 8; ++b) {
    const std::string on = data::GetValue(fmt::format("{}/_send/sendBus{}", name, b));
    LOG_DEBUG("Bus send stat", on);
    setLEDID(StripLed("mute", b), OnOff(on == "1"));
    setLEDID(StripLed("solo", b), "off");
    setFader(b - 1, FaderPositionOf(fmt::format("{}/_send/sendBus{}Gain", name, b)));
  }
  const std::string lr = data::GetValue(name + "/_send/sendLR");
  LOG_DEBUG("Bus send stat", lr);
  setLEDID(StripLed("mute", kMasterStrip), OnOff(lr == "1"));
  setLEDID(StripLed("solo", kMasterStrip), "off");
  // Channels and stereo inputs (modules 0..17) show their own output fader on the master fader;
  // modules from 18 up show their separate LR send gain.
  setFader(8, FaderPositionOf(name + (sel >= 18 ? "/_send/sendLRGain" : "/_output/fader")));
}

void busMode() {
  cbStat.WorkMode = "bus";
  setLED("/send", "on");
  const int page = cbStat.BusLayerID;
  // In this mode the layer buttons show which page of sources is on the strips, not the current
  // layer.
  setLED("/in1", OnOff(page == 0));
  setLED("/in2", OnOff(page == 1));
  setLED("/dca", OnOff(page == 2));
  setLEDID(StripLed("mute", kMasterStrip), "off");
  setLEDID(StripLed("solo", kMasterStrip), "off");
  setFader(8, 0);
  // Bus modules start at 24, so module 24 is bus 1 and module 26 is bus 3. This only makes sense
  // while a bus is selected.
  const int bus = cbStat.SelMod - 23;
  for (int i = 0; i < 8; ++i) {
    // The third page has just the two stereo inputs; its other six strips get -1, a dark LED and a
    // fader at 0.
    const int c = BusSource(i);
    const std::string name = c >= 0 ? cbComp.modName[c] : std::string();
    setLEDID(StripLed("mute", i + 1),
             OnOff(c >= 0 && data::GetValue(fmt::format("{}/_send/sendBus{}", name, bus)) == "1"));
    setLEDID(StripLed("solo", i + 1), "off");
    setFader(i, c >= 0 ? FaderPositionOf(fmt::format("{}/_send/sendBus{}Gain", name, bus)) : 0);
  }
}

void geqMode() {
  cbStat.WorkMode = "geq";
  setLED("/send", "off");
  for (int i = 0; i < 8; ++i) {
    setLEDID(StripLed("mute", i + 1), "off");
    setLEDID(StripLed("solo", i + 1), "off");
    const int band = GeqBand(i);
    // Strips without a usable band, such as the last one on pages 4 and 8, keep their fader where
    // it is.
    if (band >= 1 && band <= 31) setFader(i, geqPosition(StoreNumber(GeqGainKey(band))));
  }
}

}  // namespace

int BusSource(int strip) {
  // Page 1, strip 3 is source 11; page 2, strip 2 would be 18, past the last stereo input, and
  // gives -1.
  const int c = strip + 8 * cbStat.BusLayerID;
  return c >= 0 && c <= 17 ? c : -1;
}

void setCBWorkMode(const std::string& mode) {
  // Only "normal" is skipped when already active. Setting another mode again redraws it, which is
  // how a new page or selection reaches the strips.
  if (mode == "normal" && cbStat.WorkMode == "normal") return;
  LOG_DEBUG("Set cb work mode", mode);
  if (mode == "normal") normalMode();
  else if (mode == "send") sendMode();
  else if (mode == "bus") busMode();
  else if (mode == "geq") geqMode();
}

}  // namespace surface
