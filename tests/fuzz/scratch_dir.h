// A fresh directory under the temporary directory for the life of a fuzz
// target's process, removed when it ends normally.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "tests/fuzz/fuzz_check.h"

namespace fuzzsupport {

class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + ".XXXXXX")).string();
    FUZZ_CHECK(::mkdtemp(pattern.data()));
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace fuzzsupport
