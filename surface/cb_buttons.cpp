// Buttons: the first segment of the button's name picks the action.
#include <fmt/format.h>

#include <map>

#include "cb/bit_map.h"
#include "cb/cb_data.h"
#include "data/fader_law.h"
#include "data/store.h"
#include "logger/logger.h"
#include "msg/replies.h"
#include "surface/cb_events.h"
#include "surface/surface_hooks.h"
#include "surface/surface_state.h"
#include "system_state/usb_state.h"

namespace surface {

namespace {

using Handler = msg::UiEvent (*)(const ControlBoardEvent&, const std::string& name, int strip);

// Forced values set the state; a press toggles it.
bool newState(const ControlBoardEvent& e, bool current) {
  if (e.Value == kForceOn) return true;
  if (e.Value == kForceOff) return false;
  // A press on a lit switch turns it off, and the reverse.
  return !current;
}

const char* payloadOf(bool on) { return on ? "1" : "0"; }

// The selected module in "send" mode (a channel or stereo input), else -1.
int sendSource() {
  const int sel = cbStat.SelMod;
  if (sel >= 0 && sel <= 17) return sel;
  LOG_WARN("Send mode without a selected input, refused", sel);
  return -1;
}

// The bus number selected in "bus" mode (1..8), else -1.
int sendBus() {
  const int sel = cbStat.SelMod;
  // Send keys number the buses from 1, so kFirstBus itself gives 1.
  if (IsBusModule(sel)) return sel - kFirstBus + 1;
  LOG_WARN("Bus mode without a selected bus, refused", sel);
  return -1;
}

int unityPosition() { return data::FaderPositionForDb(0); }

// --- pages ------------------------------------------------------------------

msg::UiEvent setupPage(const std::string& page) {
  // Changes the page on the surface and returns the matching command, so that both sides show the
  // same one.
  CBSwitchSetupPage(page);
  return UiCommandTopic("setupPage", page);
}

msg::UiEvent assignable(const ControlBoardEvent& e, const std::string& name, int) {
  // The name keeps its slash: "/a" reads "/_system/_button/a".
  const std::string page = data::GetValue("/_system/_button" + name);
  setLEDID(e.Id, "flash");
  // The click page is switched on the surface, but the command sent is a tap instead of a page
  // change.
  if (page == "click") {
    CBSwitchSetupPage(page);
    return UiCommandTopic("tapClick", "");
  }
  return setupPage(page);
}

msg::UiEvent pageToggle(const ControlBoardEvent&, const std::string& name, int) {
  const std::string page = name == "/menu" ? "setup" : name.substr(1);
  // A second press on the button of the open page closes it. "/fx" stands for page "fx", while
  // "/menu" stands for "setup".
  return setupPage(cbStat.SetupPageName == page ? "off" : page);
}

msg::UiEvent fixedPage(const ControlBoardEvent& e, const std::string& name, int) {
  setLEDID(e.Id, "flash");
  return setupPage(name == "/back" ? "customBtn" : "customMg1");
}

msg::UiEvent viewUser(const ControlBoardEvent& e, const std::string&, int) {
  setLEDID(e.Id, "flash");
  // The user layers 4 and 5 open their own setup page. On other layers the button closes the page
  // and shows the current layer again.
  if (cbStat.LayerID == 4) return setupPage("customUser1");
  if (cbStat.LayerID == 5) return setupPage("customUser2");
  msg::UiEvent out = UiCommandTopic("switchLayer", std::string(layerIDMapVerse[cbStat.LayerID]));
  CBSwitchSetupPage("off");
  CBSwitchLayer(cbStat.LayerID, false, true, false);
  return out;
}

// --- layers and selection ---------------------------------------------------------

msg::UiEvent layerButton(const ControlBoardEvent&, const std::string& name, int) {
  static const std::map<std::string, int> layerIDMap = {{"/in1", 0}, {"/in2", 1},   {"/dca", 2},
                                                        {"/bus", 3}, {"/user1", 4}, {"/user2", 5}};
  // A refused switch drops the press before any state has changed.
  if (!cb::TakeLayerSwitch()) return {};
  // at() throws for a name outside the map, so a button routed here in handlers() needs an entry
  // above.
  const int layer = layerIDMap.at(name);
  // In bus mode the layers 0 to 2 choose which sources the strips show. LayerID stays as it is and
  // no command is sent; "/bus" and the user layers still switch normally.
  if (cbStat.WorkMode == "bus" && layer <= 2) {
    cbStat.BusLayerID = layer;
    setCBWorkMode("bus");
    return {};
  }
  if (name.substr(1) == layerIDMapVerse[cbStat.LayerID]) return {};
  cbStat.LayerID = layer;
  CBSwitchLayer(layer, true, true, false);
  return UiCommandTopic("switchLayer", name.substr(1));
}

msg::UiEvent select(const ControlBoardEvent&, const std::string&, int k) {
  if (cbStat.LayerID == kMeterMasterLayer) return {};
  msg::UiEvent out;
  if (k <= 8) {
    const int m = StripModule(k);
    // A strip without a module leaves the selection and the LEDs untouched.
    if (m < 0) return {};
    out = UiCommandTopic("select", BareName(m));
    cbStat.SelMod = m;
  } else {
    out = UiCommandTopic("switchLayer", "meterMaster");
    CBSwitchLayer(kMeterMasterLayer, true, true, false);
    cbStat.SelMod = 0;
  }
  // Rewrites the whole row, so that the previous selection goes dark and just strip k is lit.
  for (int s = 1; s <= kMasterStrip; ++s) setLEDID(StripLed("sel", s), OnOff(s == k));
  // Send mode works on the selected module, so it is entered again for the new one.
  if (cbStat.WorkMode == "send") setCBWorkMode("send");
  return out;
}

// --- mute and solo ----------------------------------------------------------------

// A switch key toggled (or forced) from its stored value, with the LED following.
msg::UiEvent storedSwitch(const ControlBoardEvent& e, const std::string& key, int led) {
  // Anything stored other than "1" counts as off, so a press then sends "1". The new value travels
  // in the returned event and is not stored here.
  const bool on = newState(e, data::GetValue(key) == "1");
  setLEDID(led, OnOff(on));
  return DataChangeTopic(key, payloadOf(on));
}

// Mute or solo of a strip module in "normal" mode, with user-layer fan-out
// and the link partner.
msg::UiEvent stripSwitch(const ControlBoardEvent& e, const std::string& function, int k) {
  const bool isMute = function == "mute";
  // The master strip has a fixed index and does not go through the layer's strip lookup.
  const int m = k == kMasterStrip ? surface::kMasterIndex : StripModule(k);
  if (m < 0) return {};
  if (cbStat.LayerID == 4 || cbStat.LayerID == 5) LOG_DEBUG("User layer mod id", m);
  if (!isMute && IsVcaModule(m)) return {};  // VCA groups have no solo
  auto& stat = isMute ? cbStat.MuteStat : cbStat.SoloStat;
  const std::string para = isMute ? "/_output/mute" : "/_output/solo";
  // Toggles from the surface's own state array, not from the stored value as storedSwitch does.
  // The array is updated at once, so the next press toggles from the new state.
  const bool on = newState(e, stat[m] == 1);
  stat[m] = on;
  msg::UiEvent out = DataChangeTopic(cbComp.modName[m] + para, payloadOf(on));
  if (m == surface::kMasterIndex) {
    setLEDID(StripLed(function, kMasterStrip), OnOff(on));
    return out;
  }
  // On a user layer a module can sit on several strips, so each of them is lit; the callback
  // counts strips from 0 and the LEDs from 1. On other layers strip 0 means that there is no LED
  // to set.
  auto show = [&](int module, int strip) {
    if (cbStat.LayerID == 4 || cbStat.LayerID == 5)
      ForEachUserStrip(module, [&](int i) { setLEDID(StripLed(function, i + 1), OnOff(on)); });
    else if (strip > 0) setLEDID(StripLed(function, strip), OnOff(on));
  };
  show(m, k);
  // Links are looked up for modules 0 to 15 only.
  const int p = m < 16 ? cbStat.ChLinkMod[m] : -1;
  // The partner's change itself comes from the dispatcher's link mirroring.
  if (ValidModule(p) >= 0) {
    stat[p] = on;
    // Fixed layers hold eight strips, so partner 13 shows on strip 6. User layers ignore this
    // number, as show() finds the strips itself.
    show(p, cbStat.LayerID <= 3 ? p % 8 + 1 : 0);
  }
  return out;
}

msg::UiEvent mute(const ControlBoardEvent& e, const std::string&, int k) {
  const std::string& mode = cbStat.WorkMode;
  if (mode == "send") {
    const int sel = sendSource();
    if (sel < 0) return {};
    // Strip 3 controls "/_send/sendBus3" of the selected input, and the master strip its LR send.
    const std::string key = cbComp.modName[sel] + (k <= 8 ? fmt::format("/_send/sendBus{}", k) : "/_send/sendLR");
    return storedSwitch(e, key, StripLed("mute", k));
  }
  if (mode == "bus") {
    const int bus = sendBus();
    // The roles are swapped against send mode: the strip picks the source and the selection picks
    // the bus. The master strip has no source, so its press is ignored.
    const int c = k <= 8 ? BusSource(k - 1) : -1;
    if (bus < 0 || c < 0) return {};
    return storedSwitch(e, fmt::format("{}/_send/sendBus{}", cbComp.modName[c], bus), StripLed("mute", k));
  }
  // The strip mutes do nothing while the faders show EQ bands, but the master mute still works.
  if (mode == "geq" && k != kMasterStrip) return {};
  LOG_DEBUG("Mute button in mormal mode");
  return stripSwitch(e, "mute", k);
}

// Resets a send or EQ gain to its centre, with the motor fader and a flash.
msg::UiEvent resetGain(const std::string& key, const char* payload, int k, int position) {
  // Faders count from 0 and strip LEDs from 1. The motor is moved here along with the returned
  // change, so the fader matches the new gain.
  setFader(k - 1, position);
  setLEDID(StripLed("solo", k), "flash");
  return DataChangeTopic(key, payload);
}

msg::UiEvent solo(const ControlBoardEvent& e, const std::string&, int k) {
  const std::string& mode = cbStat.WorkMode;
  if (mode == "send") {
    const int sel = sendSource();
    if (sel < 0) return {};
    const std::string key =
        cbComp.modName[sel] + (k <= 8 ? fmt::format("/_send/sendBus{}Gain", k) : "/_send/sendLRGain");
    // In the send modes solo does not solo: it puts the send back to 0 dB, both as the value and
    // as the fader position.
    return resetGain(key, "0.0", k, unityPosition());
  }
  if (mode == "bus") {
    const int bus = sendBus();
    const int c = k <= 8 ? BusSource(k - 1) : -1;
    if (bus < 0 || c < 0) return {};
    return resetGain(fmt::format("{}/_send/sendBus{}Gain", cbComp.modName[c], bus), "0", k, unityPosition());
  }
  if (mode == "geq" && k <= 8) {
    const int band = GeqBand(k - 1);
    // A strip beyond the 31 bands is ignored. The master strip skips this branch and solos as
    // usual.
    if (band < 1 || band > 31) return {};
    return resetGain(GeqGainKey(band), "0.0", k, 500);
  }
  return stripSwitch(e, "solo", k);
}

msg::UiEvent strip(const ControlBoardEvent& e, const std::string& name, int k) {
  // A name without a strip number arrives with k 0 and stops here, before k is used to look up
  // modules, faders or LEDs.
  if (k < 1 || k > kMasterStrip) return {};
  if (name == "/sel") return select(e, name, k);
  if (name == "/mute") return mute(e, name, k);
  return solo(e, name, k);
}

// --- modes, groups, copy and paste, transport ----------------------------------------

msg::UiEvent sendButton(const ControlBoardEvent&, const std::string&, int) {
  const std::string& mode = cbStat.WorkMode;
  const int sel = cbStat.SelMod;
  // One button enters and leaves: the first press picks the mode from the selection, the next
  // returns to normal. A selection that is neither input nor bus changes nothing.
  if (mode == "send" || mode == "bus") setCBWorkMode("normal");
  else if (sel >= 0 && sel <= 17) setCBWorkMode("send");
  else if (IsBusModule(sel)) setCBWorkMode("bus");
  return {};
}

msg::UiEvent muteGroup(const ControlBoardEvent& e, const std::string& name, int) {
  // "/mg1" becomes "/_dspsys/_mg/mg1", and the LED is the button's own.
  return storedSwitch(e, "/_dspsys/_mg" + name, e.Id);
}

msg::UiEvent copyPaste(const ControlBoardEvent&, const std::string& name, int) {
  if (ValidModule(cbStat.SelMod) < 0) return {};
  const bool copy = name == "/copy";
  // Copy leaves its LED on until a paste clears it; the paste button just flashes.
  setLED("/copy", copy ? "on" : "off");
  setLED("/paste", copy ? "off" : "flash");
  return UiCommandTopic(copy ? "copy" : "paste", BareName(cbStat.SelMod));
}

msg::UiEvent transport(const std::string& para) {
  return {"", "/client/cb/command/_recorder/_transport/" + para, "", ""};
}

msg::UiEvent preNext(const ControlBoardEvent& e, const std::string& name, int) {
  const auto& size = InstalledSurfaceHooks().MusicListSize.Get();
  // The hook may be unset, so it is tested before it is called. An empty music list ignores the
  // button.
  if (!size || size() == 0) return {};
  setLEDID(e.Id, "flash");
  return transport(name.substr(1));
}

// Without a USB stick the apps are told so instead.
bool usbPresent() {
  if (system_state::UsbMounted()) return true;
  msg::SendNotice(msg::notices::noUsb);
  return false;
}

msg::UiEvent play(const ControlBoardEvent&, const std::string&, int) {
  if (!usbPresent()) return {};
  std::string& stat = data::DataKVMap["/_recorder/_stat/play"];
  // Anything but "playing" starts playback. The reference writes the new state straight into the
  // store.
  const bool pause = stat == "playing";
  stat = pause ? "pause" : "playing";
  return transport(pause ? "pause" : "play");
}

msg::UiEvent record(const ControlBoardEvent&, const std::string&, int) {
  if (!usbPresent()) return {};
  std::string& stat = data::DataKVMap["/_recorder/_stat/record"];
  // Recording starts from "idle" only; any other state is taken as running and gets stopped.
  const bool start = stat == "idle";
  stat = start ? "recording" : "idle";
  setLED("/record", OnOff(start));
  return transport(start ? "rec" : "stopRec");
}

const std::map<std::string, Handler>& handlers() {
  // The key is the first segment of the button's name; the strip number is split off in
  // buttonEvent.
  static const std::map<std::string, Handler> table = {
      {"/a", assignable},      {"/b", assignable},      {"/c", assignable},      {"/d", assignable},
      {"/fx", pageToggle},     {"/scene", pageToggle},  {"/meter", pageToggle},  {"/routing", pageToggle},
      {"/menu", pageToggle},   {"/back", fixedPage},    {"/view_mg", fixedPage}, {"/view_user", viewUser},
      {"/in1", layerButton},   {"/in2", layerButton},   {"/dca", layerButton},   {"/bus", layerButton},
      {"/user1", layerButton}, {"/user2", layerButton}, {"/sel", strip},         {"/mute", strip},
      {"/solo", strip},        {"/send", sendButton},   {"/mg1", muteGroup},     {"/mg2", muteGroup},
      {"/copy", copyPaste},    {"/paste", copyPaste},   {"/pre", preNext},       {"/next", preNext},
      {"/play", play},         {"/record", record},
  };
  return table;
}

}  // namespace

// Turns a button event into the message to send: it filters the value and the index, splits the
// name, and calls the handler found under the first segment. An empty result means that there is
// nothing to send, though a handler may still have changed the surface.
msg::UiEvent buttonEvent(const ControlBoardEvent& e) {
  // Value 1 is a press, and values with bit 7 set pass as well so that newState can test for the
  // forced ones. A 0 ends here, so releases do nothing.
  if (e.Value != 1 && !(e.Value & 0x80)) return {};
  // The range test must come first, as it guards the index into BitMap.
  if (e.Id < 0 || e.Id >= cb::BtnCount || cb::BitMap[e.Id].empty()) return {};
  const std::string name(cb::BitMap[e.Id]);
  // "/mute/3": the function "/mute" and the strip 3.
  const size_t second = name.find('/', 1);
  const std::string function = name.substr(0, second);
  const int k = second == std::string::npos ? 0 : std::atoi(name.c_str() + second + 1);
  auto it = handlers().find(function);
  return it == handlers().end() ? msg::UiEvent{} : it->second(e, function, k);
}

}  // namespace surface
