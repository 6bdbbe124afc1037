// Data version of stored parameter sets (auto-save, scene files).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace data {

inline constexpr const char* dataVersion = "1.0";

// The runs of digits of a version text as "([0-9])*" finds them: a run is one
// match, any other position an empty match unless it directly follows a run.
std::vector<std::string> VersionParts(std::string_view ver);

// A saved version is accepted when it has exactly two parts and is not older
// than dataVersion.
bool DataVerCheck(std::string_view ver);

}  // namespace data
