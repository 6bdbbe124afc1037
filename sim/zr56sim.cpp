// zr56sim: the simulated board. With --root DIR it lays out a board root that
// zr56service can start in; with --peers it plays the DSP process and the UI
// application on the pipes of such a root.
#include <cstdio>
#include <exception>

#include "sim/board_layout.h"
#include "sim/options.h"
#include "sim/pipe_peers.h"
#include "sim/serial_peers.h"
#include "sim/stub_programs.h"
#include "sim/web_files.h"

int main(int argc, char** argv) {
  const sim::ParsedOptions parsed = sim::ParseOptions(argc, argv);
  if (parsed.help) {
    std::fputs(sim::Usage().c_str(), stdout);
    return 0;
  }
  if (!parsed.error.empty()) {
    std::fprintf(stderr, "zr56sim: %s\n%s", parsed.error.c_str(), sim::Usage().c_str());
    return 2;
  }
  const sim::SimOptions& options = parsed.options;
  if (options.Peers()) return sim::RunPipePeers(options);
  if (options.SerialPeers()) return sim::RunSerialPeers(options);
  try {
    sim::CheckStubsReplaceable(options.root);
    sim::LayOutBoard(options);
    sim::InstallStubPrograms(options.root);
    sim::LayOutWebRoots(options.root);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zr56sim: %s\n", e.what());
    return 1;
  }
  std::printf("zr56sim: board root %s\n", options.root.c_str());
  return 0;
}
