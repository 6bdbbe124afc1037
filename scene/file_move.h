// Moving files between the stick, the staging directory and the
// scene directory. Paths are host paths.
#pragma once

#include <optional>
#include <string>

namespace scene {

// Copies source into tmpPath (permission bits 0666), flushes it, renames it
// to dest, and only then removes source: a crash at any moment leaves dest
// absent or whole, never a part of it. tmpPath must be on dest's file system
// and outside any directory that is listed. A failed move removes tmpPath
// and keeps source. Error texts: "Couldn't open source file: %s", "Couldn't
// open dest file: %s", "Writing to output file failed: %s", "Failed removing
// original file: %s".
std::optional<std::string> MoveFile(const std::string& sourcePath, const std::string& destPath,
                                    const std::string& tmpPath);

}  // namespace scene
