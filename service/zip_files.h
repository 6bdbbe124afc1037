// ZIP archive writer (deflate) over board files.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace service {

// Writes a new archive at the board path archivePath holding the board files
// in order, each entry named by its board path as given (so packs stay
// exchangeable between boards) and carrying the file's modification time and
// permission bits. Stops at the first file that cannot be read: the archive
// then holds the entries before it and that error is returned.
// The archive is built under a temporary name beside archivePath and renamed
// into place, so a half-written archive never replaces an earlier one; when
// even that fails the error is returned and archivePath is left as it was.
std::optional<std::string> ZipFiles(const std::string& archivePath, const std::vector<std::string>& files);

}  // namespace service
