// The static parameter tables that the store is built from.
#pragma once

#include <string>
#include <vector>

namespace data {

// One row of a module table: UI section and name, data section and name,
// then default, range, encoder steps, format, step method, DSP number.
struct ParaRow {
  std::string uiSub, uiPara, dataSub, dataPara;
  std::string def, min, max, coarse, fine, format, method, dspPara;
};

// Rows of the system and recorder tables: no range, no DSP number.
struct SysRow {
  std::string sub, para, init, format, recall;
};

struct RoutingRow {
  std::string sub, para, init, format, recall, dspPara;
};

extern const std::vector<ParaRow> ChPara;
extern const std::vector<ParaRow> BusPara;
extern const std::vector<ParaRow> vcaPara;
extern const std::vector<ParaRow> fxPara;
extern const std::vector<ParaRow> monitorPara;
extern const std::vector<ParaRow> dspSysPara;
extern const std::vector<SysRow> commandSysPara;
extern const std::vector<RoutingRow> CommandRoutingPara;
extern const std::vector<SysRow> recorderPara;
extern const std::vector<std::string> chLinkExcludeManifest;

// Instance counts.
inline constexpr int CH_NUMBER = 16;
inline constexpr int ST_NUMBER = 2;
inline constexpr int BUS_NUMBER = 8;
inline constexpr int VCA_NUMBER = 6;
inline constexpr int FX_NUMBER = 8;

}  // namespace data
