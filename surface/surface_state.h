// Surface state: layers, work modes, setup pages and what the strips show.
// Everything here runs under the mixer-state lock (data/state_lock.h) and
// reads the parameter store; the surface image it draws into is cb::Data.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "surface/cb_stat.h"

namespace surface {

inline constexpr int kLayerCount = 7;
inline constexpr int kMeterMasterLayer = 6;
inline constexpr int kStripsPerLayer = 8;
// Layers 4 and 5 show the user slots, eight each.
inline constexpr int kFirstUserLayer = 4;
inline bool IsUserLayer(int layer) { return layer == kFirstUserLayer || layer == kFirstUserLayer + 1; }
inline constexpr int kMasterStrip = 9;  // strip number of the master on the surface

// Layer names for UIs, by LayerID.
extern const std::array<std::string_view, kLayerCount> layerIDMapVerse;
// The layer a name gives, -1 for any other text.
int LayerByName(std::string_view name);

// LED of a strip button: function "mute", "solo" or "sel", strip 1..9.
int StripLed(std::string_view function, int strip);

// "/led" by name or by index: "on", "off", "blink", "blinkFast", "flash"; other texts are "off".
void setLED(const std::string& led, const std::string& stat);
void setLEDID(int ledID, const std::string& stat);
// The LED state for a switch that is on or off.
inline std::string OnOff(bool on) { return on ? "on" : "off"; }
void setFader(int fader, int value);

// A module index that names a module (0..48), or -1.
int ValidModule(int module);
// The module strip i (0..7) shows in a layer: layers 0..3 show eight modules
// each in table order, the user layers their slots, the meter layer the
// buses; -1 for none (an empty user slot).
int LayerStripModule(int layer, int i);
// The module strip k (1..8) shows in the current layer; -1 for none (an empty user slot).
int StripModule(int strip);
// Strips 0..7 of the current user layer whose slot shows module m.
template <class F>
void ForEachUserStrip(int m, F&& f) {
  const int layer = surface::cbStat.LayerID;
  if (!IsUserLayer(layer)) return;
  for (int i = 0; i < kStripsPerLayer; ++i)
    if (surface::cbStat.UserMod[(layer - kFirstUserLayer) * kStripsPerLayer + i] == m) f(i);
}

// Store values as the surface reads them: numbers that do not parse are 0.
double StoreNumber(const std::string& key);
// Fader position 0..1024 of a dB level in the store.
int FaderPositionOf(const std::string& key);
// The module's name without "/_" ("ch3"), for select and copy payloads.
std::string BareName(int module);

void CBSwitchSetupPage(const std::string& page);
void CBSwitchLayer(int layerID, bool cleanSel, bool setupOff, bool forceReset);
void setCBWorkMode(const std::string& mode);
void CBStatInit(bool setupOff);

// Source module of strip i (0..7) in "bus" mode: channels, then the stereo inputs; -1 for none.
int BusSource(int strip);

// The graphic-EQ band strip i shows on the current page (1..32), 0 without a page.
int GeqBand(int strip);
// Key of the EQ gain of band b on the current page.
std::string GeqGainKey(int band);

// Level (dB + 72, 0..71) to segment mask: strip meters (8 segments) and master meter (16).
extern const std::array<uint16_t, 72> hwtab3;
extern const std::array<uint16_t, 72> hwtab2;

// Strip and master meters from one DSP meter block (signed dB levels).
void RenderMeters(std::span<const uint8_t> meter);
// Every strip and master segment dark: no level is known. The meter bytes
// are atomic, so this needs no lock.
void ClearMeters();

}  // namespace surface
