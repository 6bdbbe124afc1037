// A private board root for one test: board paths resolve below a fresh
// temporary directory, which is removed afterwards.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/board_root.h"

namespace testsupport {

class TempBoardRoot {
 public:
  TempBoardRoot() : previousRoot_(platform::BoardRoot()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "zr56root.XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    platform::SetBoardRoot(dir_);
  }
  ~TempBoardRoot() {
    platform::SetBoardRoot(previousRoot_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  TempBoardRoot(const TempBoardRoot&) = delete;
  TempBoardRoot& operator=(const TempBoardRoot&) = delete;

  const std::string& Dir() const { return dir_; }
  std::string Path(std::string_view boardPath) const { return dir_ + std::string(boardPath); }

  // Writes a board file, making its directories.
  void Write(std::string_view boardPath, std::string_view content, mode_t mode = 0644) const {
    const std::filesystem::path path = Path(boardPath);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    ::chmod(path.c_str(), mode);
  }

  // Writes a file at a host path.
  static void WriteAt(const std::string& path, std::string_view content) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  }

  // Content of a board file; empty when it is missing.
  std::string Read(std::string_view boardPath) const {
    std::ifstream in(Path(boardPath), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  bool Exists(std::string_view boardPath) const { return std::filesystem::exists(Path(boardPath)); }

  // Installs a shell script as the board program <name> (run from <root>/bin).
  void WriteProgram(std::string_view name, std::string_view body) const {
    Write("/bin/" + std::string(name), "#!/bin/sh\n" + std::string(body) + "\n", 0755);
  }

 private:
  std::string previousRoot_;
  std::string dir_;
};

}  // namespace testsupport
