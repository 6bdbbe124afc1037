/*
 * Turns the simulator's command line into SimOptions. ParseOptions goes through the arguments once
 * from left to right and stops at the first one it cannot accept, leaving the reason in error. The
 * helpers report the same way: an empty string means success. The root is checked only after the
 * loop, so a caller must look at help and error before using the options.
 */
#include "sim/options.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace sim {
namespace {

// The casts are needed because isalnum is undefined for negative char values, which bytes beyond
// ASCII can be.
bool isModel(std::string_view text) {
  return text.size() == 2 && std::isalnum(static_cast<unsigned char>(text[0])) &&
         std::isalnum(static_cast<unsigned char>(text[1]));
}

// The stubs replace the board's programs under <root>/bin, so the host's own
// root must never be taken.
std::string checkRoot(std::string& root) {
  if (root.empty()) return "--root needs a directory";
  std::error_code ec;
  // Resolves ".." and symbolic links before the comparison, so "/tmp/.." is caught as the root
  // too. The weak form also accepts a directory that does not exist yet.
  std::filesystem::path absolute = std::filesystem::weakly_canonical(std::filesystem::absolute(root), ec);
  if (ec) return "--root " + root + ": " + ec.message();
  if (absolute == absolute.root_path()) return "--root must not be the host's root directory";
  // Replaced by the resolved absolute path only on success, so a later change of working directory
  // does not move the root.
  root = absolute.string();
  return {};
}

// Only switches flags on, so a repeated --peers adds to the earlier list.
std::string parsePeers(const std::string& list, SimOptions& options) {
  size_t pos = 0;
  // The "<=" gives an empty last piece its turn: "dsp," and an empty list are both refused as an
  // unknown peer.
  while (pos <= list.size()) {
    size_t end = list.find(',', pos);
    if (end == std::string::npos) end = list.size();
    const std::string_view peer = std::string_view(list).substr(pos, end - pos);
    if (peer == "dsp") {
      options.dspPeer = true;
    } else if (peer == "ui") {
      options.uiPeer = true;
    } else if (peer == "media") {
      // The media engine lives in the UI application, so "media" alone means the same as
      // "ui,media".
      options.uiPeer = options.mediaPeer = true;
    } else if (peer == "surface") {
      options.surfacePeer = true;
    } else if (peer == "bridge") {
      options.bridgePeer = true;
    } else {
      return "--peers takes dsp, ui, media, surface and bridge, not \"" + std::string(peer) + "\"";
    }
    pos = end + 1;
  }
  // Tested after the whole list, so the order of the names makes no difference.
  if (options.Peers() && options.SerialPeers()) return "--peers: surface and bridge run in a zr56sim of their own";
  return {};
}

std::string parseMeterHz(const std::string& text, double& hz) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // Written as a negated range so that "nan" fails too, since comparisons with it are false. The
  // end check refuses "20x"; empty text needs its own test because strtod then stops at the
  // terminator.
  if (text.empty() || *end != '\0' || !(value >= 0 && value <= 1000))
    return "--meter-hz takes a rate from 0 to 1000, not \"" + text + "\"";
  hz = value;
  return {};
}

}  // namespace

// The defaults named in this text are typed by hand and have to follow those of SimOptions.
std::string Usage() {
  return "usage: zr56sim --root DIR [--model XX] [--usb]\n"
         "       zr56sim --root DIR --peers dsp,ui[,media] [--record FILE] [--meter-hz N]\n"
         "       zr56sim --root DIR --peers surface,bridge [--record FILE]\n"
         "  --root DIR      lay out a simulated board under DIR (created if missing)\n"
         "  --model XX      two-character device model written to versionId (default 01)\n"
         "  --usb           the mount table shows a USB stick at /mnt/usbhost1\n"
         "  --peers LIST    do not lay out: play the DSP process (dsp) and/or the UI\n"
         "                  application (ui) on the pipes under DIR until stopped;\n"
         "                  media adds the UI application's media engine (player\n"
         "                  answers, PCM into recordData while recording);\n"
         "                  commands as JSON lines on standard input, replies on\n"
         "                  standard output (see sim/peer_control.h); surface and\n"
         "                  bridge play the surface and bridge firmware on\n"
         "                  pseudo-terminals at dev/ttyS2 and dev/ttyS1 under DIR\n"
         "                  (see sim/serial_peers.h)\n"
         "  --record FILE   decoded frames of the service as JSON lines into FILE\n"
         "                  (default: standard output)\n"
         "  --meter-hz N    meter blocks per second from the DSP peer (default 20, 0 = none)\n";
}

ParsedOptions ParseOptions(int argc, char** argv) {
  ParsedOptions parsed;
  bool haveRoot = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Takes the next argument whatever it looks like and moves i past it: "--root --usb" makes
    // "--usb" the directory.
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) {
        parsed.error = std::string(arg) + " needs a value";
        return false;
      }
      into = argv[++i];
      return true;
    };
    if (arg == "--root") {
      if (!value(parsed.options.root)) return parsed;
      haveRoot = true;
    } else if (arg == "--model") {
      if (!value(parsed.options.model)) return parsed;
      if (!isModel(parsed.options.model)) {
        parsed.error = "--model takes two letters or digits, not \"" + parsed.options.model + "\"";
        return parsed;
      }
    } else if (arg == "--usb") {
      parsed.options.usbStick = true;
    } else if (arg == "--peers") {
      std::string list;
      if (!value(list)) return parsed;
      parsed.error = parsePeers(list, parsed.options);
      if (!parsed.error.empty()) return parsed;
    } else if (arg == "--record") {
      if (!value(parsed.options.record)) return parsed;
    } else if (arg == "--meter-hz") {
      std::string hz;
      if (!value(hz)) return parsed;
      parsed.error = parseMeterHz(hz, parsed.options.meterHz);
      if (!parsed.error.empty()) return parsed;
    } else if (arg == "--help" || arg == "-h") {
      // Returns before the root check, so --help works without --root; an error in an earlier
      // argument still comes first.
      parsed.help = true;
      return parsed;
    } else {
      parsed.error = "unknown option " + std::string(arg);
      return parsed;
    }
  }
  // A flag of its own tells a missing --root from an empty one, which checkRoot reports with a
  // different message.
  if (!haveRoot) {
    parsed.error = "--root DIR is required";
    return parsed;
  }
  parsed.error = checkRoot(parsed.options.root);
  return parsed;
}

}  // namespace sim
