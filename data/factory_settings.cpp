#include "data/factory_settings.h"

#include <cstdlib>

namespace data {

namespace factory {
// Eight digits printed on the board's label.
constexpr const char* kApPassword = "90817263";
}  // namespace factory

std::string FactoryApPassword() {
  const char* overridden = std::getenv("ZR56_FACTORY_AP_PASSWORD");
  return overridden ? overridden : factory::kApPassword;
}

}  // namespace data
