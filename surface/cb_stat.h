// Service-side state of the control surface. Guarded by the mixer-state lock.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace surface {

inline constexpr int kModuleCount = 49;  // 0..47 strips and user slots, 48 the master
inline constexpr int kMasterIndex = 48;
// Ranges of the module table: ch1..16 from 0, st1..2 from 16, then:
inline constexpr int kFirstVca = 18;       // vca1..6
inline constexpr int kFirstBus = 24;       // bus1..8
inline constexpr int kFirstUserSlot = 32;  // the user slots' module names, 16 of them

inline bool IsVcaModule(int m) { return m >= kFirstVca && m < kFirstBus; }
inline bool IsBusModule(int m) { return m >= kFirstBus && m < kFirstUserSlot; }

struct CbStat {
  int LayerID = 0;
  std::string EncBind;
  std::array<int, kModuleCount> MuteStat{};
  std::array<int, kModuleCount> MeterID{};
  std::array<int, kModuleCount> MeterCh{};
  std::array<uint32_t, kModuleCount> MuteGroupMask{};
  std::array<uint32_t, kModuleCount> MuteVcaMask{};
  std::array<int, kModuleCount> SoloStat{};
  std::array<int, kModuleCount> FaderValue{};
  std::array<int, kModuleCount> ChLinkMod{};
  std::array<int, 16> UserMod{};
  std::array<int, 16> PPStat{};
  int SelMod = -1;
  std::string WorkMode = "normal";
  int BusLayerID = 0;
  int64_t GeqBindID = 0;
  std::map<std::string, std::string> SetupPageLed;
  std::string SetupPageName;
};

extern CbStat cbStat;

// What the surface can show: module names by index; 32..47 are the user slots.
struct CbComp {
  std::array<std::string, kModuleCount> modName;
};

extern CbComp cbComp;

// Index of a module name ("/_ch3" -> 2, "/_masterlr" -> 48) in the surface's
// module table; -1 for a name it does not hold.
int ModuleIndex(const std::string& moduleName);

}  // namespace surface
