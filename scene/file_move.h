// Moving files between the stick, the staging directory and the
// scene directory. Paths are host paths.
#pragma once

#include <optional>
#include <string>

namespace scene {

// Copies source to dest (permission bits 0666), flushes and closes dest, and
// only then removes source. A failed move removes the partial dest and keeps
// source. Error texts: "Couldn't open source file: %s", "Couldn't open dest
// file: %s", "Writing to output file failed: %s", "Failed removing original
// file: %s".
std::optional<std::string> MoveFile(const std::string& sourcePath, const std::string& destPath);

}  // namespace scene
