// Splits topics and keys into segments: every "/" starts a segment that runs
// over letters, digits, "_", "|" and "+"; any other character ends it and is
// dropped. Segments keep their "/".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace msg {

std::vector<std::string> SplitSegments(std::string_view text);

}  // namespace msg
