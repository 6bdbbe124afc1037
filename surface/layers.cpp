// Layers and setup pages: what the eight strips and the master strip show.
#include <fmt/format.h>

#include "cb/bit_map.h"
#include "data/fader_law.h"
#include "data/store.h"
#include "logger/logger.h"
#include "msg/dispatcher.h"
#include "msg/replies.h"
#include "msg/ui_event_parse.h"
#include "surface/surface_state.h"
#include "surface/ui_to_cb.h"

namespace surface {

namespace {

constexpr std::array<std::string_view, kLayerCount> kLayerLeds = {"/in1",   "/in2",   "/dca",  "/bus",
                                                                  "/user1", "/user2", "/sel/9"};
// An empty user slot shows its fader at the bottom.
constexpr double kEmptySlotDb = -76;

// Notice that CBSwitchLayer sends when its caller asks for the setup page to be closed.
const dsp::UiCommandCmd kSetupPageOff{"dm", "system", "ui", "setupPage", "off"};

// Clears the selection everywhere: store, UIs and the surface.
void clearSelection() {
  // The store is emptied before the event goes out, so code that reads the selection while
  // handling the event already finds none.
  data::DataKVMap["/_system/_ui/select"] = "";
  cbStat.SelMod = -1;
  msg::UiEventParsed select;
  if (msg::UnmarshalUiEvent({"/dataChange", "/client/cb/command/_system/_ui/select", "", ""}, select))
    msg::UIInputParsedEventHandle(select);
}

void drawStrip(int layerID, int i) {
  // Position of the strip counted over all layers: with eight strips a layer, strip 2 of layer 1
  // gives 10. The meter-master layer does not use it for its values but writes to the bus entries
  // from kFirstBus on.
  const int s = i + kStripsPerLayer * layerID;
  const int m = LayerStripModule(layerID, i);
  const std::string name = m >= 0 ? cbComp.modName[m] : std::string();

  const int position = m >= 0 ? FaderPositionOf(name + "/_output/fader") : data::FaderPositionForDb(kEmptySlotDb);
  cbStat.FaderValue[layerID == kMeterMasterLayer ? kFirstBus + i : s] = position;
  setFader(i, position);

  // Only the state is refreshed here; the mute LEDs follow in CBSwitchLayer through muteLEDSync,
  // once all strips are read.
  if (m >= 0) cbStat.MuteStat[m] = data::GetValue(name + "/_output/mute") == "1";

  const int soloAt = layerID == kMeterMasterLayer ? kFirstBus + i : s;
  if (m >= 0) {
    cbStat.SoloStat[soloAt] = data::GetValue(name + "/_output/solo") == "1";
    // The module's own entry too: a solo press toggles from it.
    cbStat.SoloStat[m] = cbStat.SoloStat[soloAt];
  }
  setLEDID(StripLed("solo", i + 1), OnOff(cbStat.SoloStat[soloAt] == 1));

  // Strip select LEDs can light only on layers 0 to 3; on the layers above they are switched off.
  const bool selected = layerID <= 3 && BareName(m) == data::GetValue("/_system/_ui/select");
  setLEDID(StripLed("sel", i + 1), OnOff(selected));
}

}  // namespace

// Lights the LED of the named page and puts out the others. Pages with an empty LED name have no
// lamp and are skipped. A name without a row, such as "off", puts out every page LED.
void CBSwitchSetupPage(const std::string& page) {
  cbStat.SetupPageName = page;
  for (const auto& [name, led] : cbStat.SetupPageLed)
    if (!led.empty()) setLED(led, OnOff(name == page));
}

// Makes layerID the current layer and redraws the layer LEDs, the eight strips and the master
// strip. An index out of range is refused before any state changes.
void CBSwitchLayer(int layerID, bool cleanSel, bool setupOff, bool forceReset) {
  LOG_DEBUG("Switch to layer", layerID, cleanSel, setupOff, forceReset);
  if (layerID < 0 || layerID >= kLayerCount) {
    LOG_WARN("Layer out of range refused", layerID);
    return;
  }
  // A repeated request for the current layer is dropped only when no flag is set. CBStatInit
  // passes the current layer and relies on cleanSel to get past this line.
  if (!forceReset && !cleanSel && !setupOff && layerID == cbStat.LayerID) return;
  cbStat.LayerID = layerID;
  if (setupOff) msg::SendNotice(kSetupPageOff);
  // Must come before the strips are drawn, because drawStrip compares each module with the stored
  // selection.
  if (cleanSel) clearSelection();
  cbStat.WorkMode = "normal";
  for (int i = 0; i < kLayerCount; ++i) setLED(std::string(kLayerLeds[i]), OnOff(i == layerID));
  setLED("/send", "off");
  for (int i = 0; i < 8; ++i) drawStrip(layerID, i);
  muteLEDSync();
  // Fader 8 is the master, behind strips 0 to 7. Its position, mute and solo come from cbStat and
  // not from the store, so they must be kept current there.
  setFader(8, cbStat.FaderValue[surface::kMasterIndex]);
  setLEDID(StripLed("mute", kMasterStrip), OnOff(cbStat.MuteStat[surface::kMasterIndex] == 1));
  setLEDID(StripLed("solo", kMasterStrip), OnOff(cbStat.SoloStat[surface::kMasterIndex] == 1));
  setLEDID(StripLed("sel", kMasterStrip), OnOff(layerID == kMeterMasterLayer));
}

namespace {

void readLinks() {
  cbStat.ChLinkMod.fill(-1);
  // Partners are the even index and the odd one after it: 4 points to 5 and 5 to 4. Each channel
  // is judged by its own link key, and -1 means no partner.
  for (int i = 0; i < 16; ++i)
    if (data::GetValue(cbComp.modName[i] + "/_output/link") == "1") cbStat.ChLinkMod[i] = i % 2 == 0 ? i + 1 : i - 1;
}

void readUserSlots() {
  // Slot keys count from 1 and UserMod from 0, so slot3 fills UserMod[2].
  for (int n = 1; n <= 16; ++n) {
    const std::string value = data::GetValue(fmt::format("/_system/_user/slot{}", n));
    // A slot naming no module stays empty rather than showing channel 1.
    cbStat.UserMod[n - 1] = value.empty() || value == "off" ? -1 : surface::ModuleIndex("/_" + value);
  }
}

// Fills, for each module, the place of its level in the meter data and how many values make it up.
// RenderMeters takes one value when MeterCh is 1, averages two neighbouring values when it is 2,
// and shows no level when it is 0, as for modules 18 to 23.
void fillMeterPositions() {
  cbStat.MeterID.fill(0);
  cbStat.MeterCh.fill(0);
  // Every third position, starting at 2: module 0 reads 2 and module 11 reads 35.
  for (int i = 0; i < 12; ++i) cbStat.MeterID[i] = 3 * i + 2;
  for (int i = 12; i < 14; ++i) cbStat.MeterID[i] = i + 26;
  for (int i = 14; i < 16; ++i) cbStat.MeterID[i] = i + 28;
  for (int i = 0; i < 16; ++i) cbStat.MeterCh[i] = 1;
  cbStat.MeterID[16] = 58;
  cbStat.MeterID[17] = 62;
  cbStat.MeterCh[16] = cbStat.MeterCh[17] = 2;
  for (int i = 24; i < 28; ++i) {
    cbStat.MeterID[i] = i + 44;
    cbStat.MeterCh[i] = 1;
  }
  for (int i = 28; i < 32; ++i) {
    // Pairs lie side by side: module 28 reads 72 and 73, module 31 reads 78 and 79.
    cbStat.MeterID[i] = 72 + 2 * (i - 28);
    cbStat.MeterCh[i] = 2;
  }
}

}  // namespace

// Loads the surface state from the store and draws the current layer. The order matters: the page
// LED table must be filled before CBSwitchSetupPage can light anything.
void CBStatInit(bool setupOff) {
  readLinks();
  readUserSlots();
  cbStat.SetupPageLed = {{"setup", "/menu"},  {"routing", "/routing"}, {"meter", "/meter"}, {"fx", "/fx"},
                         {"scene", "/scene"}, {"recorder", ""},        {"monitor", ""},     {"custom", ""}};
  cbStat.WorkMode = "normal";
  CBSwitchLayer(cbStat.LayerID, true, setupOff, false);
  fillMeterPositions();
  const std::string master = cbComp.modName[surface::kMasterIndex];
  // CBSwitchLayer has just drawn the master strip from cbStat, so its fader, mute and solo are now
  // read from the store and drawn again.
  cbStat.FaderValue[surface::kMasterIndex] = FaderPositionOf(master + "/_output/fader");
  setFader(8, cbStat.FaderValue[surface::kMasterIndex]);
  cbStat.MuteStat[surface::kMasterIndex] = data::GetValue(master + "/_output/mute") == "1";
  setLEDID(StripLed("mute", kMasterStrip), OnOff(cbStat.MuteStat[surface::kMasterIndex] == 1));
  cbStat.SoloStat[surface::kMasterIndex] = data::GetValue(master + "/_output/solo") == "1";
  setLEDID(StripLed("solo", kMasterStrip), OnOff(cbStat.SoloStat[surface::kMasterIndex] == 1));
  SyncMGStat();
  // This wipes all group mutes, so ModConfigInit or another group update must run afterwards to
  // set the bits again.
  cbStat.MuteGroupMask.fill(0);
  cbStat.MuteVcaMask.fill(0);
}

}  // namespace surface
