/*
 * Maps board paths to paths below the root, and creates directories and files there.
 */
#include "sim/root_files.h"

#include <filesystem>
#include <stdexcept>

#include "platform/file_util.h"

namespace sim {

// Plain joining: "/r" and "/sim/x" give "/r/sim/x", while the / of std::filesystem would drop the
// root before an absolute path.
std::string RootPath(const std::string& root, std::string_view boardPath) { return root + std::string(boardPath); }

void MakeRootDir(const std::string& root, std::string_view boardPath) {
  const std::string path = RootPath(root, boardPath);
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec) throw std::runtime_error("mkdir " + path + ": " + ec.message());
}

void WriteRootFile(const std::string& root, std::string_view boardPath, std::string_view content, mode_t mode) {
  const std::string path = RootPath(root, boardPath);
  // Cuts at the last slash, so "/sim/calls.log" makes "/sim".
  MakeRootDir(root, std::string_view(boardPath).substr(0, boardPath.rfind('/')));
  std::string error;
  if (!platform::WriteFileAtomically(path, content, mode, &error)) throw std::runtime_error(error);
}

}  // namespace sim
