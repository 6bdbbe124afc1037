/*
 * Numbers the modules and effects of the insert model and turns their names into store keys.
 * initFxData fills both maps and has to run before anything looks names up in them; the key
 * builders and the Link parser work on their arguments alone. The list behind insertModules serves
 * both as the membership test and as the order in which nodes are numbered.
 */
#include "fx/fx_data.h"

#include <algorithm>

#include "data/param_tables.h"
#include "data/store.h"
#include "logger/logger.h"

namespace fx {

std::unordered_map<std::string, int> fxInsertMap;
std::unordered_map<std::string, int> fxLinkMap;

namespace {

std::vector<std::string> numbered(const std::string& prefix, int count) {
  std::vector<std::string> names;
  for (int n = 1; n <= count; ++n) names.push_back(prefix + std::to_string(n));
  return names;
}

// The order is part of the numbering: an entry added in the middle shifts the node of every later
// module and of all effects.
std::vector<std::string> buildInsertModules() {
  std::vector<std::string> mods = numbered("ch", data::CH_NUMBER);
  for (auto& st : numbered("st", data::ST_NUMBER)) mods.push_back(st);
  for (auto& bus : numbered("bus", data::BUS_NUMBER)) mods.push_back(bus);
  mods.push_back("masterlr");
  return mods;
}

// The eight effect units in insert-value order.
const std::vector<std::string> kEffects{"reverb1", "modulation1", "delay1", "geq1",
                                        "reverb2", "modulation2", "delay2", "geq2"};

bool isLinkElementChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '|' || c == '_' || c == '+';
}

}  // namespace

const std::vector<std::string>& insertModules() {
  static const std::vector<std::string> mods = buildInsertModules();
  return mods;
}

bool isInsertModule(const std::string& mod) {
  const auto& mods = insertModules();
  return std::find(mods.begin(), mods.end(), mod) != mods.end();
}

void initFxData() {
  fxInsertMap.clear();
  fxLinkMap.clear();
  fxInsertMap["off"] = 0;
  fxLinkMap["off"] = 0;
  // Nodes run on from modules into effects, while insert values restart at 1: with masterlr at
  // node 27, reverb1 gets node 28 and insert value 1.
  int node = 1;
  for (const auto& mod : insertModules()) fxLinkMap[mod] = node++;
  int insertValue = 1;
  for (const auto& effect : kEffects) {
    fxInsertMap[effect] = insertValue++;
    fxLinkMap[effect] = node++;
  }
}

std::string genModInsertKey(const std::string& mod, const std::string& slot) {
  if (mod.empty() || slot.empty()) return {};
  return "/_" + mod + "/_input/" + slot;
}

std::string genFxLinkKey(const std::string& fx) {
  if (fx.empty() || fx == "off") return {};
  // Cuts one character as the unit number, so reverb2 gives the type reverb; effect names must end
  // in a single digit.
  const std::string type = fx.substr(0, fx.size() - 1);
  return "/_" + fx + "/_" + type + "/" + type + "Link";
}

std::vector<std::string> linkPathElements(const std::string& link) {
  std::vector<std::string> elements;
  for (size_t slash = link.find('/'); slash != std::string::npos; slash = link.find('/', slash + 1)) {
    // Starting past the slash means each element holds at least "/", so callers can take
    // substr(1). A link without a slash, such as "off", gives an empty list.
    size_t end = slash + 1;
    while (end < link.size() && isLinkElementChar(link[end])) ++end;
    elements.push_back(link.substr(slash, end - slash));
  }
  return elements;
}

std::optional<int> dspParaOf(const std::string& key) {
  auto it = data::DataDspPara.find(key);
  // The tables mark a parameter without a DSP number with -1.
  if (it == data::DataDspPara.end() || it->second < 0) {
    LOG_WARN("DataDspPara key not found:", key);
    return std::nullopt;
  }
  return it->second;
}

}  // namespace fx
