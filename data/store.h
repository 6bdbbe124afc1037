// The parameter store: current values and the companion maps built from the
// parameter tables. Guarded by MixerStateMutex (data/state_lock.h).
#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "data/fx_insert_chain.h"
#include "data/param_map.h"
#include "data/table_text.h"

namespace data {

using TextMap = ParamMap<std::string>;
// Maps of the fixed table texts.
using TableMap = ParamMap<TableText>;
using LibSlot = std::map<std::string, std::string>;
using Library = std::array<LibSlot, 16>;

extern TextMap DataKVMap;
extern TableMap DataDefault;
extern TableMap DataMin;
extern TableMap DataMax;
extern TableMap DataPrecRough;
extern TableMap DataPrecFine;
extern TableMap DataStepMethod;
extern TableMap DataFormat;
extern ParamMap<int> DataDspPara;
extern ParamMap<bool> KeyRecallFlag;
// UI key -> its data key, a view of the interned key.
extern ParamMap<std::string_view> UiToDataMap;
// Data key -> its UI keys in table row order, views of interned keys.
extern ParamMap<std::vector<std::string_view>> DataToUiMap;
extern std::unordered_map<std::string, int> ChParaLinkFlag;
extern std::unordered_map<std::string, int> RouteValue;
extern std::unordered_map<std::string, std::string> RouteValueString;
extern Library LibPeq, LibDyn, LibRev, LibMod, LibGeq, LibDly;
extern std::vector<FxInsertChain> FxInserts;

// Builds every map above from the tables; run once at start. Enters every
// table key into ParamKeys(), data keys first.
void InitDataMap();

// DSP parameter number of a table entry in a module ("/_ch3", "1324"), -1 for none.
int genDspPara(std::string_view mod, std::string_view dspPara);

// Value of a key, empty when absent.
std::string GetValue(const std::string& key);

}  // namespace data
