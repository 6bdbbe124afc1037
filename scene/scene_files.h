// Scene files: one regular file per scene in the scene directory, named by
// the scene, holding the whole store as one compact JSON object of strings.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace scene {

inline constexpr const char* sceneDir = "/data/local/tmp/scene";
inline constexpr const char* scenePath = "/data/local/tmp/scene/";
// Temporary files of scene writes: on the same file system as the scene
// directory but outside it, since the list picks up every file there.
inline constexpr const char* sceneWorkDir = "/data/local/tmp/sceneWork";
inline constexpr size_t kMaxSceneFileSize = 4 * 1024 * 1024;

// Host path of a scene's file (name must be plain).
std::string SceneFilePath(const std::string& name);
// Where a scene is written before it is renamed into the scene directory:
// beside it, on the same file system, in a directory nothing lists (made here).
std::string SceneWorkPath(const std::string& name);

// Whether anything (file, link, directory) has that scene's name.
bool SceneFileExists(const std::string& name);

// The bytes of a scene file, read once: only a regular file of at most
// kMaxSceneFileSize bytes. nullopt with the reason otherwise.
std::optional<std::string> ReadSceneFile(const std::string& name, std::string* error);

// Replaces a scene file atomically (permission bits 0666); a failure is
// logged at Error level and leaves the old file whole.
bool WriteSceneFile(const std::string& name, std::string_view content);

// Replaces any state file (host path) atomically, temporary file beside it;
// a failure is logged at Error level.
bool WriteStateFile(const std::string& path, std::string_view content);

}  // namespace scene
