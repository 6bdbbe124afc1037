// Command line of zr56sim.
#pragma once

#include <string>

namespace sim {

struct SimOptions {
  std::string root;          // board root to lay out (absolute after parsing)
  std::string model = "01";  // device model: the first two bytes of versionId
  bool usbStick = false;     // mount table shows a stick at the USB mount point

  // Pipe peers: with any of them the root is not laid out; the simulator
  // plays the DSP process ("dsp") and/or the UI application ("ui") on the
  // pipes of a root the service runs in, until it is stopped.
  bool dspPeer = false;
  bool uiPeer = false;
  bool mediaPeer = false;  // the UI application's media engine (implies "ui")
  std::string record;      // decoded frames as JSON lines into this file (else standard output)
  double meterHz = 20;     // meter blocks per second from the DSP peer; 0 sends none
  bool Peers() const { return dspPeer || uiPeer; }
  // Serial peers: the control-surface ("surface") and bridge ("bridge")
  // firmware on pseudo-terminals linked under the root.
  bool surfacePeer = false;
  bool bridgePeer = false;
  bool SerialPeers() const { return surfacePeer || bridgePeer; }
};

struct ParsedOptions {
  SimOptions options;
  bool help = false;
  std::string error;  // non-empty: the command line is unusable
};

ParsedOptions ParseOptions(int argc, char** argv);

std::string Usage();

}  // namespace sim
