#include "data/store.h"

#include <charconv>
#include <climits>

#include "data/dsp_module_map.h"
#include "data/fader_law.h"
#include "data/param_tables.h"
#include "logger/logger.h"

namespace data {

TextMap DataKVMap;
TableMap DataDefault;
TableMap DataMin;
TableMap DataMax;
TableMap DataPrecRough;
TableMap DataPrecFine;
TableMap DataStepMethod;
TableMap DataFormat;
ParamMap<int> DataDspPara;
ParamMap<bool> KeyRecallFlag;
ParamMap<std::string_view> UiToDataMap;
ParamMap<std::vector<std::string_view>> DataToUiMap;
std::unordered_map<std::string, int> ChParaLinkFlag;
std::unordered_map<std::string, int> RouteValue;
std::unordered_map<std::string, std::string> RouteValueString;
Library LibPeq, LibDyn, LibRev, LibMod, LibGeq, LibDly;
std::vector<FxInsertChain> FxInserts;

namespace {

// The interned copy of a key, entering it when new.
std::string_view interned(std::string_view key) { return ParamKeys().Key(ParamKeys().Intern(key)); }

// UI key -> data key entries, in the order the rows were entered. They go in
// after every data key has its number, so that maps over data keys stay dense.
std::vector<std::pair<std::string, std::string_view>> pendingUiKeys;

// Keys of one row in one module instance ("/_ch3").
std::string dataKey(const std::string& mod, const ParaRow& r) {
  return r.dataSub.empty() ? mod + "/" + r.dataPara : mod + "/_" + r.dataSub + "/" + r.dataPara;
}
std::string uiKey(const std::string& mod, const ParaRow& r) {
  // The UI key follows the data section's emptiness, as the key lists do.
  return r.dataSub.empty() ? mod + "/" + r.uiPara : mod + "/_" + r.uiSub + "/" + r.uiPara;
}

// What makes one instance's values differ from the table.
struct InstanceRule {
  std::string name;  // "CH3": replaces the "name" default
  bool sideChainByIndex = false;
  int index = 0;
};

void enterRow(const std::string& mod, const ParaRow& r, const InstanceRule* rule) {
  const std::string_view dk = interned(dataKey(mod, r));
  pendingUiKeys.emplace_back(uiKey(mod, r), dk);
  std::string value = r.def;
  if (rule && r.dataPara == "name") value = rule->name;
  if (rule && rule->sideChainByIndex && r.dataPara == "sideChainSource") value = std::to_string(2 * (rule->index - 1));
  DataKVMap[dk] = value;
  DataDefault[dk] = value;
  DataFormat[dk] = r.format;
  DataPrecRough[dk] = r.coarse;
  DataPrecFine[dk] = r.fine;
  DataMin[dk] = r.min;
  DataMax[dk] = r.max;
  DataStepMethod[dk] = r.method;
  DataDspPara[dk] = genDspPara(mod, r.dspPara);
  KeyRecallFlag[dk] = true;
}

void enterInstance(const std::string& mod, const std::vector<ParaRow>& table, const InstanceRule& rule) {
  for (const auto& r : table) enterRow(mod, r, &rule);
}

// A module instance and its table.
struct ModuleTable {
  std::string mod;
  const std::vector<ParaRow>* table;
};

// Every data key of the modules gets its (empty) list first, then the lists
// are filled with the UI keys.
void listUiKeys(const std::vector<ModuleTable>& modules) {
  for (const auto& m : modules)
    for (const auto& r : *m.table) DataToUiMap[interned(dataKey(m.mod, r))];
  for (const auto& m : modules)
    for (const auto& r : *m.table) DataToUiMap[dataKey(m.mod, r)].push_back(interned(uiKey(m.mod, r)));
}

// Effect module names in the order of the insert list.
std::vector<std::string> effectModules() {
  std::vector<std::string> names;
  for (size_t i = 27; i < FxInserts.size(); ++i) names.push_back(FxInserts[i].Name);
  return names;
}

// The strip modules in build order, with the table and naming of each.
struct StripModule {
  std::string mod;
  const std::vector<ParaRow>* table;
  InstanceRule rule;
};

std::vector<StripModule> stripModules() {
  std::vector<StripModule> mods;
  for (int n = 1; n <= CH_NUMBER; ++n)
    mods.push_back({"/_ch" + std::to_string(n), &ChPara, {"CH" + std::to_string(n), true, n}});
  for (int n = 1; n <= ST_NUMBER; ++n)
    mods.push_back({"/_st" + std::to_string(n), &ChPara, {"ST" + std::to_string(n), false, n}});
  for (int n = 1; n <= VCA_NUMBER; ++n)
    mods.push_back({"/_vca" + std::to_string(n), &vcaPara, {"DCA" + std::to_string(n), false, n}});
  for (int n = 1; n <= BUS_NUMBER; ++n)
    mods.push_back({"/_bus" + std::to_string(n), &BusPara, {"BUS" + std::to_string(n), false, n}});
  mods.push_back({"/_masterlr", &BusPara, {"LR", false, 1}});
  return mods;
}

void buildFxInserts() {
  FxInserts.clear();
  auto add = [](std::string name, std::string type, int dspModID) {
    FxInsertChain c;
    c.Name = std::move(name);
    c.Type = std::move(type);
    c.DspModID = dspModID;
    c.ID = static_cast<int64_t>(FxInserts.size()) + 1;
    FxInserts.push_back(std::move(c));
  };
  for (int n = 1; n <= CH_NUMBER; ++n) add("/_ch" + std::to_string(n), "ch", n - 1);
  for (int n = 1; n <= ST_NUMBER; ++n) add("/_st" + std::to_string(n), "ch", 15 + n);
  for (int n = 1; n <= BUS_NUMBER; ++n) add("/_bus" + std::to_string(n), "bus", 127 + n);
  add("/_busLR", "bus", 255);
  int dspModID = 256;
  for (const char* slot : {"1", "2"})
    for (const char* fx : {"reverb", "modulation", "delay", "geq"}) add(std::string(fx) + slot, "fx", dspModID++);
}

void buildLibraryDefaults() {
  auto fill = [](Library& lib, const std::vector<ParaRow>& table, const std::string& sub) {
    for (auto& slot : lib) {
      slot.clear();
      for (const auto& r : table)
        if (r.dataSub == sub) slot["/_" + sub + "/" + r.dataPara] = r.def;
    }
  };
  fill(LibPeq, ChPara, "peq");
  fill(LibDyn, ChPara, "dynamic");
  fill(LibRev, fxPara, "reverb");
  fill(LibMod, fxPara, "modulation");
  fill(LibGeq, fxPara, "geq");
  fill(LibDly, fxPara, "delay");
}

void buildRouteValues() {
  auto range = [](const std::string& prefix, int count, int first, const std::string& suffix = "") {
    for (int i = 0; i < count; ++i) RouteValue[prefix + std::to_string(i + 1) + suffix] = first + i;
  };
  RouteValue["off"] = 0;
  range("ch", 16, 1);
  range("in", 16, 1);
  int n = 17;
  for (const char* name : {"st5L", "st5R", "st6L", "st6R"}) RouteValue[name] = n++;
  n = 17;
  for (const char* name : {"spdifL", "spdifR", "usbL", "usbR"}) RouteValue[name] = n++;
  range("exIn", 16, 21);
  range("bus", 4, 21);
  n = 25;
  for (int bus = 5; bus <= 8; ++bus) {
    RouteValue["bus" + std::to_string(bus) + "L"] = n++;
    RouteValue["bus" + std::to_string(bus) + "R"] = n++;
  }
  RouteValue["masterL"] = 33;
  RouteValue["masterR"] = 34;
  RouteValue["monitorL"] = 35;
  RouteValue["monitorR"] = 36;
  for (const auto& [name, number] : RouteValue) RouteValueString[name] = std::to_string(number);
}

// One row of the system, routing or recorder table: value, format, recall flag.
template <class Row>
std::string_view enterCommandRow(const std::string& prefix, const Row& r) {
  const std::string_view key = interned(prefix + r.sub + "/" + r.para);
  DataKVMap[key] = r.init;
  DataFormat[key] = r.format;
  KeyRecallFlag[key] = r.recall == "true";
  return key;
}

// The system, routing and recorder keys: values and formats, no range.
void enterCommandTables() {
  for (const auto& r : commandSysPara) enterCommandRow("/_system/_", r);
  for (const auto& r : CommandRoutingPara)
    DataDspPara[enterCommandRow("/_routing/_", r)] = genDspPara("/_routing", r.dspPara);
  for (const auto& r : recorderPara) enterCommandRow("/_recorder/_", r);
}

// Every map over parameter keys, with f applied.
template <class F>
void forEachParamMap(F f) {
  f(DataKVMap);
  for (TableMap* m : {&DataDefault, &DataMin, &DataMax, &DataPrecRough, &DataPrecFine, &DataStepMethod, &DataFormat})
    f(*m);
  f(DataDspPara);
  f(KeyRecallFlag);
  f(UiToDataMap);
  f(DataToUiMap);
}

void clearMaps() {
  forEachParamMap([](auto& m) { m.clear(); });
  ChParaLinkFlag.clear();
  RouteValue.clear();
  RouteValueString.clear();
}

}  // namespace

int genDspPara(std::string_view mod, std::string_view dspPara) {
  if (dspPara.empty()) return -1;
  int value = 0;
  auto [ptr, ec] = std::from_chars(dspPara.data(), dspPara.data() + dspPara.size(), value);
  if (ec != std::errc() || ptr != dspPara.data() + dspPara.size() || value < 0) return -1;
  return value + DspModuleNumber(std::string(mod)) * 65536;
}

std::string GetValue(const std::string& key) {
  auto it = DataKVMap.find(key);
  return it == DataKVMap.end() ? std::string() : it->second;
}

void InitDataMap() {
  clearMaps();
  buildFxInserts();

  const auto strips = stripModules();
  for (const auto& s : strips) enterInstance(s.mod, *s.table, s.rule);

  // Stereo input 2 is a line input with its own trim range.
  for (const char* key : {"/_st2/_input/trimL", "/_st2/_input/trimR"}) {
    DataKVMap[key] = DataDefault[key] = "-20";
    DataMin[key] = "-40";
    DataMax[key] = "0";
  }
  DataKVMap["/_st2/_input/trim"] = DataDefault["/_st2/_input/trim"] = "1";

  const auto effects = effectModules();
  for (const auto& name : effects) {
    const std::string mod = "/_" + name;
    for (const auto& r : fxPara)
      if (name.find(r.dataSub) != std::string::npos) enterRow(mod, r, nullptr);
  }
  for (const auto& r : monitorPara) enterRow("/_monitor", r, nullptr);
  for (const auto& r : dspSysPara) enterRow("/_dspsys", r, nullptr);

  enterCommandTables();

  std::vector<ModuleTable> listed;
  for (const auto& s : strips) listed.push_back({s.mod, s.table});
  // Every effect module lists all four kinds' UI keys, valued or not.
  for (const auto& name : effects) listed.push_back({"/_" + name, &fxPara});
  listed.push_back({"/_monitor", &monitorPara});
  listed.push_back({"/_dspsys", &dspSysPara});
  listUiKeys(listed);
  for (const auto& [ui, dk] : pendingUiKeys) UiToDataMap[interned(ui)] = dk;
  std::vector<std::pair<std::string, std::string_view>>().swap(pendingUiKeys);

  for (const auto& r : ChPara) {
    const std::string key = "/_" + r.dataSub + "/" + r.dataPara;
    bool excluded = false;
    for (const auto& ex : chLinkExcludeManifest) excluded = excluded || ex == key;
    ChParaLinkFlag[key] = excluded ? 0 : 1;
  }

  InitFaderLaw();
  buildLibraryDefaults();
  buildRouteValues();
  // The tables are complete: give back what growing them reserved.
  forEachParamMap([](auto& m) { m.shrink_to_fit(); });
  ParamKeys().ShrinkToFit();
  LOG_DEBUG("Data init finish");
}

}  // namespace data
