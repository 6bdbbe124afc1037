// ZIP archive writer (deflate) over board files.
#pragma once

#include <zip.h>

#include <list>
#include <optional>
#include <string>
#include <vector>

namespace scene {

// An archive being written, and the entry bytes libzip reads when it is closed.
struct ZipWriter {
  zip_t* archive = nullptr;
  std::list<std::string> contents;
};

// Adds the board file as one entry named by its board path as given (so
// packs stay exchangeable between boards), with its modification time and
// permission bits. The file is read whole first, so the entry's size and CRC
// describe exactly the bytes written even when the file grows meanwhile.
std::optional<std::string> AddFileToZip(ZipWriter& writer, const std::string& filename);

// Writes a new archive at the board path archivePath holding the board files
// in order. Stops at the first file that cannot be read: the archive then
// holds the entries before it and that error is returned.
// The archive is built under a temporary name beside archivePath and renamed
// into place, so a half-written archive never replaces an earlier one; when
// even that fails the error is returned and archivePath is left as it was.
std::optional<std::string> ZipFiles(const std::string& archivePath, const std::vector<std::string>& files);

}  // namespace scene
