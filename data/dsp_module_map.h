// DSP module numbers by module text ("/_ch3" -> 2): the high half of every
// DSP parameter number the store builds.
#pragma once

#include <string>

namespace data {

// The module's number; 0 for a module the DSP has no number for.
int DspModuleNumber(const std::string& module);

}  // namespace data
