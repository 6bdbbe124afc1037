// Scene packs: ZIP archives of scene files on the USB stick.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace scene {

// Files and directories that look like packs contain this ("SceneExport"
// followed by any digits, "-" and "_", so the name itself is the match).
inline constexpr const char* kScenePackMark = "SceneExport";
// Private directory an archive is unpacked into before its scenes move.
inline constexpr const char* sceneImportDir = "/data/local/tmp/sceneImport";
// importAll skips files of this size or smaller.
inline constexpr int64_t kMinPackSize = 1024;

// "SceneExport_YYYY-MMDD-HHMMSS" of the UTC time plus the offset in
// milliseconds (a text; 0 when it is not a number).
std::string ScenePackName(int64_t unixSeconds, const std::string& offsetMillis);

// Exports the named local scenes into a new pack on the stick.
void SceneExport(const std::vector<std::string>& scenes);

// Imports the pack at the board path; its scenes join the list at the end,
// a name that is taken gets "_copy", "_copy1", ... instead.
void SceneImport(const std::string& pack);

// Imports every pack file of more than kMinPackSize bytes on the stick,
// subdirectories included, in lexical order.
void SceneImportAll();

// {"Packs":[...]} of the names on the stick that look like packs, sorted;
// {"Packs":null} for none.
std::string ScenePackList();

}  // namespace scene
