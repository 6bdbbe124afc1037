// OSC addresses against the store's keys: subscription filters with MQTT's
// "+" (one level) and "#" (the rest), and OSC 1.0 patterns ("*", "?", "[..]",
// "{a,b}") in at most one level of an address, so matching stays linear in
// the number of keys.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace osc {

// Longest address or filter taken: real keys are under 64 bytes.
inline constexpr size_t kMaxAddressBytes = 256;

// Segments of "/a/b/c" without their slashes; empty for a text that does not
// start with "/".
std::vector<std::string_view> SplitAddress(std::string_view address);

// "#" alone, or segments each equal or "+", the last possibly "#".
bool FilterMatches(std::string_view filter, std::string_view key);
// A filter that can match anything: starts with "/", "#" only last.
bool ValidFilter(std::string_view filter);

bool HasPatternChars(std::string_view address);

// An address with pattern characters in at most one level, whose brackets
// and braces close within it.
bool ValidPattern(std::string_view address);

// The pattern (from ValidPattern) matches the key level by level.
bool PatternMatches(std::string_view pattern, std::string_view key);

}  // namespace osc
