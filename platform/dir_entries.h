// Reading a directory without exceptions: a failing or pulled stick reports
// EIO while being read, and an exception there would end the reading task.
#pragma once

#include <filesystem>
#include <system_error>
#include <vector>

namespace platform {

// The entries of dir in directory order, up to the first one that cannot be
// read; ec tells why the listing stopped early (or could not start).
inline std::vector<std::filesystem::directory_entry> DirectoryEntries(const std::filesystem::path& dir,
                                                                      std::error_code& ec) {
  std::vector<std::filesystem::directory_entry> entries;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
  return entries;
}

}  // namespace platform
