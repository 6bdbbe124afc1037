/*
 * Searches the board's CPU information for the identifier with a pattern that is compiled once, on
 * the first call.
 */
#include "board/cpu_id.h"

#include <re2/re2.h>

#include "platform/board_root.h"
#include "platform/file_util.h"

namespace board {

std::string GetCpuID() {
  static const RE2 kCpuIdPattern(R"((\w{20}))");
  const auto cpuinfo = platform::ReadFile(platform::BoardPath("/proc/cpuinfo"));
  std::string id;
  if (cpuinfo) RE2::PartialMatch(*cpuinfo, kCpuIdPattern, &id);
  return id;
}

}  // namespace board
