// Numbers in the pipe records: the shortest decimal text that reads back to
// the same double, plain for magnitudes in [1e-6, 1e21), with an exponent
// otherwise ("1e+21", "1e-7"). The DSP process parses exactly this form.
#pragma once

#include <optional>
#include <string>

namespace dsp {

// nullopt for NaN and the infinities, which JSON cannot carry.
std::optional<std::string> FormatJsonNumber(double value);

}  // namespace dsp
