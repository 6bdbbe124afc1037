// A module's insert chain as DSP parameters: the module's insert entry names
// the first effect, each effect's link names the next node, and the last
// effect links back to the module.
#include "fx/module_update.h"

#include "data/store.h"
#include "fx/fx_data.h"
#include "logger/logger.h"

namespace fx {
namespace {

using Cmds = std::vector<dsp::DspCmd>;

// "bus" followed by one of the digits first..last anywhere in the name.
bool containsBus(const std::string& mod, char first, char last) {
  for (size_t at = mod.find("bus"); at != std::string::npos; at = mod.find("bus", at + 1))
    if (at + 3 < mod.size() && mod[at + 3] >= first && mod[at + 3] <= last) return true;
  return false;
}

bool isTwoSlotModule(const std::string& mod) {
  return containsBus(mod, '1', '4') || containsBus(mod, '5', '8') || mod.find("masterlr") != std::string::npos;
}

bool isOneSlotModule(const std::string& mod) {
  return mod.find("ch") != std::string::npos || mod.find("st") != std::string::npos;
}

// Both lookups run, so each miss is logged.
void addInsertEntry(Cmds& cmds, const std::string& slotKey, const std::string& fx) {
  auto value = fxInsertMap.find(fx);
  if (value == fxInsertMap.end()) LOG_DEBUG("Invalid fx insert value:", fx);
  auto par = dspParaOf(slotKey);
  if (par && value != fxInsertMap.end()) cmds.push_back({*par, static_cast<double>(value->second)});
}

// The link of fx points at node target.
void addLink(Cmds& cmds, const std::string& fx, const std::string& target) {
  auto node = fxLinkMap.find(target);
  if (node == fxLinkMap.end()) LOG_DEBUG("Invalid fx link value:", target);
  auto par = dspParaOf(genFxLinkKey(fx));
  if (par && node != fxLinkMap.end()) cmds.push_back({*par, static_cast<double>(node->second)});
}

Cmds twoSlotChain(const std::string& mod) {
  const std::string key1 = genModInsertKey(mod, "insertSlot1");
  const std::string key2 = genModInsertKey(mod, "insertSlot2");
  const std::string s1 = data::GetValue(key1);
  const std::string s2 = data::GetValue(key2);
  LOG_DEBUG("Insert ", key1, key2, s1, s2);
  Cmds cmds;
  if (s1 != "off" && s2 != "off") {
    addInsertEntry(cmds, key1, s1);
    addLink(cmds, s1, s2);
    addLink(cmds, s2, mod);
  } else if (s1 != "off") {
    addInsertEntry(cmds, key1, s1);
    addLink(cmds, s1, mod);
  } else if (s2 != "off") {
    addInsertEntry(cmds, key2, s2);
    addLink(cmds, s2, mod);
  } else {
    addInsertEntry(cmds, key2, "off");
  }
  return cmds;
}

// The link target comes from the effect's stored Link value, which names the
// module it returns to.
Cmds oneSlotChain(const std::string& mod) {
  const std::string key = genModInsertKey(mod, "insertSlot1");
  const std::string fx = data::GetValue(key);
  LOG_DEBUG("Insert ", key, fx);
  Cmds cmds;
  addInsertEntry(cmds, key, fx);
  if (fx == "off") return cmds;
  const std::string linkKey = genFxLinkKey(fx);
  const std::string link = data::GetValue(linkKey);
  LOG_DEBUG("Link", linkKey, link);
  const auto elements = linkPathElements(link);
  if (elements.empty()) {
    LOG_DEBUG("Invalid link value:", link);
    return cmds;
  }
  addLink(cmds, fx, elements.front().substr(1));
  return cmds;
}

}  // namespace

std::vector<dsp::DspCmd> genDspCmdFromModUpdate(const std::string& mod) {
  LOG_DEBUG("Gen dsp insert cmd for", mod);
  if (isTwoSlotModule(mod)) {
    LOG_DEBUG("Two slots module");
    return twoSlotChain(mod);
  }
  if (isOneSlotModule(mod)) {
    LOG_DEBUG("One slot module");
    return oneSlotChain(mod);
  }
  return {};
}

}  // namespace fx
