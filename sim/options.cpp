#include "sim/options.h"

#include <cctype>
#include <filesystem>
#include <string_view>

namespace sim {
namespace {

bool isModel(std::string_view text) {
  return text.size() == 2 && std::isalnum(static_cast<unsigned char>(text[0])) &&
         std::isalnum(static_cast<unsigned char>(text[1]));
}

// The stubs replace the board's programs under <root>/bin, so the host's own
// root must never be taken.
std::string checkRoot(std::string& root) {
  if (root.empty()) return "--root needs a directory";
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::weakly_canonical(std::filesystem::absolute(root), ec);
  if (ec) return "--root " + root + ": " + ec.message();
  if (absolute == absolute.root_path()) return "--root must not be the host's root directory";
  root = absolute.string();
  return {};
}

}  // namespace

std::string Usage() {
  return "usage: zr56sim --root DIR [--model XX] [--usb]\n"
         "  --root DIR   lay out a simulated board under DIR (created if missing)\n"
         "  --model XX   two-character device model written to versionId (default 01)\n"
         "  --usb        the mount table shows a USB stick at /mnt/usbhost1\n";
}

ParsedOptions ParseOptions(int argc, char** argv) {
  ParsedOptions parsed;
  bool haveRoot = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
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
    } else if (arg == "--help" || arg == "-h") {
      parsed.help = true;
      return parsed;
    } else {
      parsed.error = "unknown option " + std::string(arg);
      return parsed;
    }
  }
  if (!haveRoot) {
    parsed.error = "--root DIR is required";
    return parsed;
  }
  parsed.error = checkRoot(parsed.options.root);
  return parsed;
}

}  // namespace sim
