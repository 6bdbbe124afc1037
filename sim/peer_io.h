// What every peer loop of the simulator shares: its life as a child of a
// test, the stop signals, JSON lines out and command lines in.
#pragma once

#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace sim {

// Ends with the parent, and survives a reader that went away.
void BecomePeerProcess();

// Blocks SIGTERM and SIGINT and returns a descriptor that becomes readable on them.
int StopSignals();

// One compact JSON line, flushed.
void WriteJsonLine(std::FILE* out, const nlohmann::json& line);

// Splits what arrives on a descriptor into lines.
class CommandLines {
 public:
  // One read; runs each complete non-empty line. False once the input is closed.
  bool ReadFrom(int fd, const std::function<void(const std::string&)>& run);

 private:
  std::string pending_;
};

}  // namespace sim
