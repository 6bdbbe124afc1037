/*
 * Turns changes made in the UI into feedback on the control surface. UiEventToCbEvent translates a
 * client command or data change into a surface event according to the work mode, layer and
 * selection in cbStat, and OfferToSurface runs the result through the surface logic.
 * ShowGhostChange takes a shorter path: it updates the cached mute, solo and fader values and
 * draws them directly. The synchronisers at the end compare or redraw whole groups of state. They
 * all share cbStat, so they depend on the caller's mixer-state lock.
 */
#include "surface/ui_to_cb.h"

#include <fmt/format.h>

#include "cb/bit_map.h"
#include "cb/cb_module.h"
#include "data/fader_law.h"
#include "data/store.h"
#include "logger/logger.h"
#include "msg/number_text.h"
#include "msg/ui_event_parse.h"
#include "surface/cb_events.h"
#include "surface/surface_state.h"

namespace surface {

namespace {

bool startsWith(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

// The last strip of the current user layer that shows m, -1 for none.
int lastUserStrip(int m) {
  int strip = -1;
  ForEachUserStrip(m, [&](int i) { strip = i; });
  return strip;
}

// Strip 0..8 that shows module m in the current layer, -1 when it is not shown.
int stripOf(int m, bool busesInMeterLayer) {
  // The master has its own strip, so it is found in whichever layer is current.
  if (m == surface::kMasterIndex) return 8;
  if (m < 0) return -1;
  const int layer = cbStat.LayerID;
  if (layer == 4 || layer == 5) return lastUserStrip(m);
  // The fixed layers hold eight modules each: module 19 is in layer 2 at strip 3.
  if (m / 8 == layer) return m % 8;
  // The meter layer shows the buses too, so module 26 is at strip 2 there as well as in layer 3.
  // Callers that must not match it there pass false.
  if (busesInMeterLayer && m / 8 == 3 && layer == kMeterMasterLayer) return m % 8;
  return -1;
}

int positionOfDb(const std::string& value) { return data::FaderPositionForDb(msg::RealOrZero(value)); }

ControlBoardEvent ignored() { return {true, "", "", 0, 0}; }
// A forced state carries the wanted result, on or off, whereas the commands below send a plain
// press with value 1.
ControlBoardEvent button(int led, bool on) { return {false, "", "Btn", led, on ? kForceOn : kForceOff}; }
ControlBoardEvent fader(int id, int position) { return {false, "", "Fader", id, position}; }

ControlBoardEvent commandEvent(const msg::UiEventParsed& ui, ControlBoardEvent out) {
  const std::string& value = ui.Payload.Value;
  const int strip = stripOf(surface::ModuleIndex("/_" + value), false);
  if (strip >= 0) out.Ignore = false;
  const int s = std::max(strip, 0);
  if (ui.Para == "/select") return {false, "", "Btn", StripLed("sel", s + 1), 1};
  if (ui.Para == "/switchLayer") {
    // Only the seven layer names: any other text could press any button.
    const int layer = LayerByName(value);
    if (layer < 0) {
      LOG_WARN("Switch to unknown layer refused", value);
      return ignored();
    }
    // The meter layer is reached through the master's select button; the other layer names are
    // also button names, such as "/in1".
    return {false, "", "Btn", layer == kMeterMasterLayer ? StripLed("sel", kMasterStrip) : cb::BitMapIndex("/" + value),
            1};
  }
  if (ui.Para == "/encoderBind") return {false, "", "EncEnable", 0, 1};
  if (ui.Para == "/encoderUnBind") return {false, "", "EncEnable", 0, 0};
  return out;
}

ControlBoardEvent normalChange(const msg::UiEventParsed& ui) {
  const int m = surface::ModuleIndex(ui.Module);
  if (m != surface::kMasterIndex) LOG_DEBUG("LayerID", cbStat.LayerID, m);
  const int strip = stripOf(m, true);
  // Having a strip is not enough: a user slot can show a module outside these families, and its
  // changes are ignored.
  const bool onSurface = startsWith(ui.Module, "/_ch") || startsWith(ui.Module, "/_st") ||
                         startsWith(ui.Module, "/_bus") || startsWith(ui.Module, "/_vca") || ui.Module == "/_masterlr";
  if (strip < 0 || !onSurface || ui.Submodule != "/_output") return ignored();
  const bool on = ui.Payload.Value == "1";
  if (ui.Para == "/mute") return button(StripLed("mute", strip + 1), on);
  if (ui.Para == "/solo") return button(StripLed("solo", strip + 1), on);
  if (ui.Para == "/fader") return fader(strip, positionOfDb(ui.Payload.Value));
  return ignored();
}

// "/sendBus4Gain" -> 4 with "Gain"; "/sendBus4" -> 4 without; 0 for anything else.
int sendBusDigit(const std::string& para, bool& gain) {
  // "/sendBus" is eight characters long, so the digit is at index 8 and the shortest match has
  // nine. That also keeps substr(9) in range.
  if (!startsWith(para, "/sendBus") || para.size() < 9) return 0;
  const char d = para[8];
  if (d < '1' || d > '8') return 0;
  const std::string rest = para.substr(9);
  // gain is set only for an exact "Gain" suffix; the caller must start it as false.
  if (rest == "Gain") gain = true;
  else if (!rest.empty()) return 0;
  return d - '0';
}

ControlBoardEvent sendChange(const msg::UiEventParsed& ui) {
  // Checked before modName is indexed. In send mode the strips show only the selected module's
  // sends, so changes to other modules are ignored.
  const int sel = ValidModule(cbStat.SelMod);
  const bool source = startsWith(ui.Module, "/_ch") || startsWith(ui.Module, "/_st") || startsWith(ui.Module, "/_bus");
  if (sel < 0 || cbComp.modName[sel] != ui.Module || !source || ui.Submodule != "/_send") return ignored();
  // Fader 8 is the master fader.
  if (ui.Para == "/sendLRGain") return fader(8, positionOfDb(ui.Payload.Value));
  bool gain = false;
  const int d = sendBusDigit(ui.Para, gain);
  if (d == 0) return ignored();
  // Faders count from 0 and LEDs from 1: bus 4 moves fader 3 but lights mute LED 4.
  if (gain) return fader(d - 1, positionOfDb(ui.Payload.Value));
  return button(StripLed("mute", d), ui.Payload.Value == "1");
}

ControlBoardEvent geqChange(const msg::UiEventParsed& ui) {
  LOG_DEBUG("UI event to cb in geq mode");
  const int64_t page = cbStat.GeqBindID;
  const bool first = ui.Module == "/_geq1" && ui.Submodule == "/_geq";
  const bool second = ui.Module == "/_geq2" && ui.Submodule == "/_geq";
  if ((!first && !second) || !startsWith(ui.Para, "/geqGain") || page < 1 || page > 8) return ignored();
  // "/geqGain" is eight characters long, so "/geqGain12" gives 12; a suffix that does not parse
  // gives 0 and is refused by the range check.
  const int band = msg::Int32OrZero(ui.Para.substr(8));
  if (band < 1 || band > 31) return ignored();
  // The band must belong to the EQ and the group of eight on show. On page 6 that is the second EQ
  // with bands 9..16, so band 10 passes and moves fader 1.
  if (first != (page <= 4) || (page - 1) % 4 != (band - 1) / 8) return ignored();
  const double gain = static_cast<float>(msg::RealOrZero(ui.Payload.Value));
  // Maps -18..+18 dB to 0..1000: 0 dB gives 500 and +9 dB gives 750. The result is then limited to
  // 0..1023.
  const double position = (gain + 18) / 36 * 1000;
  return fader((band - 1) % 8, position > 0 ? static_cast<int>(std::min(position, 1023.0)) : 0);
}

}  // namespace

ControlBoardEvent UiEventToCbEvent(const msg::UiEventParsed& ui) {
  ControlBoardEvent out = ignored();
  if (ui.Role == "/client") {
    if (ui.EventType == "/command") {
      out = commandEvent(ui, out);
    } else if (ui.EventType == "/dataChange") {
      const std::string& mode = cbStat.WorkMode;
      // A mode without a branch here, such as "bus", leaves the event ignored.
      if (mode == "normal") out = normalChange(ui);
      else if (mode == "send") out = sendChange(ui);
      else if (mode == "geq") out = geqChange(ui);
    }
  }
  LOG_DEBUG("Convert UI event", ui.Module + ui.Submodule + ui.Para, ui.Payload.Value, "to CB event", Describe(out));
  return out;
}

void OfferToSurface(const msg::UiEventParsed& uiEvent) { CBEventToUiEvent(UiEventToCbEvent(uiEvent)); }

void ShowGhostChange(const msg::DataChangeEvent& record) {
  auto key = msg::UnmarshalDataKey(record.Key);
  // A key that does not parse is dropped along with those of other submodules.
  if (!key || key->Submodule != "/_output") return;
  const int m = surface::ModuleIndex(key->Module);
  if (m < 0) return;
  const bool on = record.Value == "1";
  int strip = -1;
  if (m == surface::kMasterIndex) strip = 8;
  else if (cbStat.LayerID == kMeterMasterLayer) strip = IsBusModule(m) ? m - kFirstBus : -1;
  else strip = stripOf(m, false);
  if (key->Para == "/mute") {
    // The cache is updated even when the module is not on show, because muteLEDSync draws from it
    // later.
    cbStat.MuteStat[m] = on;
    if (strip >= 0) setLEDID(StripLed("mute", strip + 1), on ? "on" : "off");
  } else if (key->Para == "/solo") {
    cbStat.SoloStat[m] = on;
    if (strip >= 0) setLEDID(StripLed("solo", strip + 1), on ? "on" : "off");
  } else if (key->Para == "/fader") {
    cbStat.FaderValue[m] = positionOfDb(record.Value);
    if (strip >= 0) setFader(strip, cbStat.FaderValue[m]);
  }
}

void muteLEDSync() {
  const int layer = cbStat.LayerID;
  for (int i = 0; i < 8; ++i) {
    const int m = LayerStripModule(layer, i);
    std::string stat = "off";
    // The module's own mute takes precedence: a steady light hides the blink that a mute group or
    // VCA would cause. An empty slot stays dark.
    if (m >= 0 && cbStat.MuteStat[m] == 1) stat = "on";
    else if (m >= 0 && (cbStat.MuteGroupMask[m] != 0 || cbStat.MuteVcaMask[m] != 0)) stat = "blink";
    setLEDID(StripLed("mute", i + 1), stat);
  }
}

void SyncMGStat() {
  LOG_DEBUG("Sync MG LED");
  setLED("/mg1", data::GetValue("/_dspsys/_mg/mg1") == "1" ? "on" : "off");
  setLED("/mg2", data::GetValue("/_dspsys/_mg/mg2") == "1" ? "on" : "off");
}

void Sync48VStat() {
  LOG_DEBUG("Sync 48V");
  for (int i = 1; i <= 16; ++i) {
    const int v = msg::Int32OrZero(data::GetValue(fmt::format("/_ch{}/_input/48v", i)));
    LOG_DEBUG("CH", i - 1, "PP stat", v, cbStat.PPStat[i - 1]);
    // Only differences are sent, and the cache is updated with them, so a second call with an
    // unchanged store sends nothing. Channel 1 in the key is index 0 in PPStat.
    if (v != cbStat.PPStat[i - 1]) {
      cbStat.PPStat[i - 1] = v;
      LOG_DEBUG("Write PP stat");
      cb::Set48V(i - 1, v);
    }
  }
}

}  // namespace surface
