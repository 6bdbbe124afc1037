/*
 * Builds the table from module text to DSP module number once, on the first lookup, and answers
 * later lookups from it.
 */
#include "data/dsp_module_map.h"

#include <unordered_map>

namespace data {
namespace {

std::unordered_map<std::string, int> buildDspModuleMap() {
  std::unordered_map<std::string, int> DspModuleMap;
  for (int n = 1; n <= 16; ++n) DspModuleMap["/_ch" + std::to_string(n)] = n - 1;
  DspModuleMap["/_st1"] = 16;
  DspModuleMap["/_st2"] = 17;
  // The six vca modules get 512 to 517, and the eight buses below get 128 to 135.
  for (int n = 1; n <= 6; ++n) DspModuleMap["/_vca" + std::to_string(n)] = 511 + n;
  for (int n = 1; n <= 8; ++n) DspModuleMap["/_bus" + std::to_string(n)] = 127 + n;
  DspModuleMap["/_masterlr"] = 255;
  // The four effect kinds of one slot share the slot's module number.
  for (const char* fx : {"reverb", "modulation", "delay", "geq"}) {
    DspModuleMap[std::string("/_") + fx + "1"] = 256;
    DspModuleMap[std::string("/_") + fx + "2"] = 257;
  }
  DspModuleMap["/_routing"] = 272;
  DspModuleMap["/_monitor"] = 273;
  DspModuleMap["/_dspsys"] = 274;
  return DspModuleMap;
}

}  // namespace

int DspModuleNumber(const std::string& module) {
  static const std::unordered_map<std::string, int> numbers = buildDspModuleMap();
  auto it = numbers.find(module);
  // "/_ch1" has number 0 too, so the result alone does not tell it from an unknown module.
  return it == numbers.end() ? 0 : it->second;
}

}  // namespace data
