/*
 * Collects the version strings of the service, the DSP, the surface and the bridge and writes
 * them, with labels padded to one width, into the store. setVersionCallback gathers all four
 * first; a bridge version containing "3." also makes it ask for the expansion board, whose model
 * decides the clock-role GPIO and the name key. The store is written without locking here, so the
 * caller must already hold the state lock.
 */
#include "service/version_keys.h"

#include <fmt/format.h>

#include <utility>

#include "board/gpio.h"
#include "cb/version_query.h"
#include "data/store.h"
#include "logger/logger.h"
#include "platform/board_root.h"
#include "platform/file_util.h"
#include "service/version.h"

namespace service {
namespace {

constexpr const char* kDspVersionFile = "/mnt/private/dspversion.txt";
// The file starts with a six-byte tag ("DSPFW:") before the version.
constexpr size_t kDspVersionTag = 6;
constexpr const char* kUnknownDspVersion = "0.0";
// The only expansion model that takes the clock from outside.
constexpr const char* kExternalClockModel = "1.0";

const std::pair<const char*, const char*> kExpIoBoards[] = {
    {"0.0", "EXP IO:    USB-0202"},   {"0.1", "EXP IO:    USB-1616"},   {"0.2", "EXP IO:    USB-3232"},
    {"1.0", "EXP IO:    AES-1616"},   {"1.1", "EXP IO:    AES-3232"},   {"1.2", "EXP IO:    AES-6464"},
    {"2.0", "EXP IO:    DANTE-0202"}, {"2.1", "EXP IO:    DANTE-1616"}, {"2.2", "EXP IO:    DANTE-3232"},
    {"2.3", "EXP IO:    DANTE-3232"},
};

// Drops the tag by length, without comparing it: "DSPFW:1.0.7" gives "1.0.7". A file of exactly
// six bytes gives an empty version, not "0.0", because substr accepts a start at the very end.
std::string dspVersion() {
  auto content = platform::ReadFile(platform::BoardPath(kDspVersionFile));
  if (!content) return kUnknownDspVersion;
  LOG_DEBUG(*content);
  if (content->size() < kDspVersionTag) {
    LOG_WARN("DSP version file too short, version unknown:", content->size(), "bytes");
    return kUnknownDspVersion;
  }
  // Taken as it is, a trailing line break included.
  return content->substr(kDspVersionTag);
}

void expansionBoard() {
  const cb::ExpIoVersions exp = cb::GetExpIoVer();
  LOG_INFO("Exp IO", exp[0], exp[1], exp[2], exp[3], exp[4]);
  // The GPIO is written on both branches, so a role left from before does not survive; unknown
  // models get the internal clock.
  if (exp[0] == kExternalClockModel) {
    LOG_INFO("External clock mode");
    board::ClockRoleGPIOCtrl(1);
  } else {
    LOG_INFO("Internal clock mode");
    board::ClockRoleGPIOCtrl(0);
  }
  // An unknown model leaves the key as it was instead of storing an empty label.
  if (std::string name = ExpIoBoardName(exp[0]); !name.empty()) data::DataKVMap["/_system/_default/expIoVer"] = name;
}

}  // namespace

// The match is exact: "1.0" finds its label, "1" does not.
std::string ExpIoBoardName(const std::string& model) {
  for (const auto& [known, name] : kExpIoBoards)
    if (model == known) return name;
  return {};
}

void setVersionCallback() {
  const std::string service = fmt::format("{}.{}.{}", VER_H, VER_M, VER_L);
  const std::string dsp = dspVersion();
  const std::string surface = cb::GetCBVer();
  const std::string bridge = cb::GetBridgeVer();
  LOG_INFOF("versions\n{}\n{}\n{}\n{}\n", service, dsp, surface, bridge);
  if (bridge.find("3.") != std::string::npos) expansionBoard();
  data::DataKVMap["/_system/_default/serviceVer"] = "Service:   V" + service;
  data::DataKVMap["/_system/_default/cbVer"] = "CBFW:      V" + surface;
  data::DataKVMap["/_system/_default/dspVer"] = "DSPFW:     V" + dsp;
  data::DataKVMap["/_system/_default/bridgeVer"] = "BridgeFW:  V" + bridge;
}

}  // namespace service
