// The gateway's part of the system configuration: off unless "OscEnable" is
// true; "OscPort" (UDP, default 10023); "OscAllow", a list of {"cidr",
// "access": "control" | "read" | "none"} that replaces the default (loopback
// and the board's own subnets control, every other source is ignored);
// "OscUsers", a list of {"cidr", "user"} naming the rights user of a source.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "osc/access.h"

namespace osc {

struct OscConfig {
  bool Enable = false;
  uint16_t Port = 10023;
  std::optional<std::vector<AllowEntry>> Allow;  // none: DefaultAllowList()
  std::vector<UserEntry> Users;
  // Entries left out, each with the reason; logged when the gateway starts.
  std::vector<std::string> Problems;
};

// Keys matched without regard to case, like the rest of the file. A key of
// the wrong type keeps its default and adds a problem.
OscConfig DecodeOscConfig(std::string_view configText);

}  // namespace osc
