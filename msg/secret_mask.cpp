/*
 * Replaces the access-point password by asterisks for logging, recognising it by how the key or
 * topic ends.
 */
#include "msg/secret_mask.h"

namespace msg {

bool CarriesSecret(std::string_view keyOrTopic) {
  constexpr std::string_view kPassword = "/_system/_default/apPwd";
  // Checked first, or the subtraction below would wrap.
  return keyOrTopic.size() >= kPassword.size() &&
         keyOrTopic.substr(keyOrTopic.size() - kPassword.size()) == kPassword;
}

std::string ForLog(std::string_view keyOrTopic, const std::string& value) {
  return CarriesSecret(keyOrTopic) ? std::string("******") : value;
}

}  // namespace msg
