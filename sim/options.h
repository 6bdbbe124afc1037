// Command line of zr56sim.
#pragma once

#include <string>

namespace sim {

struct SimOptions {
  std::string root;          // board root to lay out (absolute after parsing)
  std::string model = "01";  // device model: the first two bytes of versionId
  bool usbStick = false;     // mount table shows a stick at the USB mount point
};

struct ParsedOptions {
  SimOptions options;
  bool help = false;
  std::string error;  // non-empty: the command line is unusable
};

ParsedOptions ParseOptions(int argc, char** argv);

std::string Usage();

}  // namespace sim
