// DSP module numbers by module text ("/_ch3" -> 2).
#pragma once

#include <string>
#include <unordered_map>

namespace dsp {

extern std::unordered_map<std::string, int> DspModuleMap;

// Filled once while the DSP link is set up, before the store is built.
void FillDspModuleMap();

}  // namespace dsp
