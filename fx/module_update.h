// The DSP commands that describe one module's whole insert chain.
#pragma once

#include <string>
#include <vector>

#include "dsp/records.h"

namespace fx {

// Reads the module's slots and the Links of the effects in them; writes
// nothing. A failed lookup drops only its own command. Empty for a name that
// is neither a one-slot nor a two-slot module. Caller holds the state lock.
std::vector<dsp::DspCmd> genDspCmdFromModUpdate(const std::string& mod);

}  // namespace fx
