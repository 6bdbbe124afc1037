// Factory settings of the board that must not be buried as literals in code.
#pragma once

#include <string>

namespace data {

// Password of the default access point. The environment variable
// ZR56_FACTORY_AP_PASSWORD overrides the factory setting below.
std::string FactoryApPassword();

}  // namespace data
