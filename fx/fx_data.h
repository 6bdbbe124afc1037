// The insert model's names and keys: which effects can be inserted, the node
// number of every place an effect's output can go, and the store keys of
// slots and Links. Filled once at start-up, read-only afterwards.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace fx {

// Effect name -> insert value ("off" 0, "reverb1" 1 ... "geq2" 8).
extern std::unordered_map<std::string, int> fxInsertMap;
// Module or effect name -> node number ("off" 0, "ch1" 1 ... "masterlr" 27, "reverb1" 28 ... "geq2" 35).
extern std::unordered_map<std::string, int> fxLinkMap;

void initFxData();

// "/_ch3/_input/insertSlot1"; empty when mod or slot is empty.
std::string genModInsertKey(const std::string& mod, const std::string& slot);
// "/_reverb1/_reverb/reverbLink"; empty for "off" or an empty name.
std::string genFxLinkKey(const std::string& fx);

// The "/element" parts of a Link value: "/ch3/insertSlot1" gives "/ch3" and
// "/insertSlot1". Each "/" starts one, which runs over letters, digits, "|",
// "_" and "+".
std::vector<std::string> linkPathElements(const std::string& link);

// The modules that have insert slots, in the order the DSP is re-synced.
const std::vector<std::string>& insertModules();
bool isInsertModule(const std::string& mod);

// DSP parameter number of a store key; logs the miss at Warning level.
std::optional<int> dspParaOf(const std::string& key);

}  // namespace fx
