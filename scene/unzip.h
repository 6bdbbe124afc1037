// ZIP archive reader: unpacks an archive below a directory, refusing what
// could leave it or fill the disk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace scene {

inline constexpr uint64_t kMaxEntrySize = 8ull * 1024 * 1024;
inline constexpr uint64_t kMaxArchiveTotal = 256ull * 1024 * 1024;

struct UnzipResult {
  std::vector<std::string> written;  // host paths unpacked, in archive order
  std::optional<std::string> error;
};

// Unpacks the archive src (host path) below dest (host path). Each entry's
// name is joined to dest as text and cleaned, so the absolute names of
// exported packs land below dest too; a result outside dest is refused with
// "<path>: illegal file path". An entry larger than kMaxEntrySize, or one
// that would bring the total past the free space of dest (at most
// kMaxArchiveTotal), or whose bytes fail the CRC, is refused and leaves no
// file. The first refusal or failure ends the unpacking; entries before it
// stay. Permission bits come from the entry, masked to 0777 (0666 when none).
UnzipResult Unzip(const std::string& src, const std::string& dest);

}  // namespace scene
