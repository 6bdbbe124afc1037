/*
 * Splits a shared subscription filter into its group and the filter behind it, refusing malformed
 * text with nullopt.
 */
#include "mqttBroker/vesk-zr56/broker/shared_filter.h"

namespace broker {

namespace {
constexpr std::string_view kPrefix = "$share/";

bool groupChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
}
}  // namespace

bool IsSharedPrefix(std::string_view filter) { return filter.starts_with(kPrefix); }

// "$share/g1/a/b" gives group "g1" and filter "a/b": only the first slash after the prefix
// separates them.
std::optional<SharedFilter> ParseSharedFilter(std::string_view filter) {
  if (!IsSharedPrefix(filter)) return std::nullopt;
  auto rest = filter.substr(kPrefix.size());
  auto slash = rest.find('/');
  // Refuses an empty group and a missing second slash; "$share/g1/" passes, with an empty filter.
  if (slash == 0 || slash == std::string_view::npos) return std::nullopt;
  auto group = rest.substr(0, slash);
  for (char c : group)
    if (!groupChar(c)) return std::nullopt;
  auto topic = rest.substr(slash + 1);
  // The filter part may be anything but a line break.
  if (topic.find('\n') != std::string_view::npos) return std::nullopt;
  return SharedFilter{std::string(group), std::string(topic)};
}

}  // namespace broker
