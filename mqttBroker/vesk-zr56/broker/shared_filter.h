// Shared subscriptions: "$share/<group>/<filter>".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace broker {

struct SharedFilter {
  std::string groupName;
  std::string filter;
};

bool IsSharedPrefix(std::string_view filter);
// The group (letters, digits, "_" and "-") and the filter behind it; nullopt
// when the text is not a well-formed shared filter.
std::optional<SharedFilter> ParseSharedFilter(std::string_view filter);

}  // namespace broker
