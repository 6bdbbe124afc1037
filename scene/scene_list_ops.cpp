// The scene list: new, delete, reorder, copy, rename, and its rebuild from
// the scene directory.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "logger/logger.h"
#include "platform/board_root.h"
#include "platform/dir_entries.h"
#include "platform/file_util.h"
#include "scene/names.h"
#include "scene/scene_files.h"
#include "scene/scene_list.h"
#include "scene/scene_store.h"

namespace scene {
namespace {

// True tells the caller to stop; the refusal is already logged.
bool refused(const std::string& name) {
  if (IsPlainName(name)) return false;
  LOG_WARN("Scene name refused", name);
  return true;
}

int64_t now() { return static_cast<int64_t>(std::time(nullptr)); }

// A name is taken when it is listed or a file has it: an unlisted scene file
// is never overwritten.
bool nameTaken(const std::string& name) { return FindScene(name) != localScenes.end() || SceneFileExists(name); }

}  // namespace

void listLocalScenes() {
  for (const auto& s : localScenes) LOG_DEBUG("Local scene", s.Name, s.Time);
}

void SceneNew() {
  LOG_DEBUG("Scene new");
  std::string name = "new";
  // Tries "new", "new1", "new2" and so on until neither the list nor the directory has the name.
  for (int n = 1; nameTaken(name); ++n) name = "new" + std::to_string(n);
  // Saved before it is listed, so a failed save leaves no entry without a file.
  if (!SceneSaveData(name)) return;
  localScenes.insert(localScenes.begin(), Scene{name, now()});
  listLocalScenes();
}

void SceneDelete(const std::string& scene) {
  if (refused(scene)) return;
  LOG_DEBUG("Delete scene", scene);
  auto it = FindScene(scene);
  // A scene that is not listed keeps its file.
  if (it == localScenes.end()) return;
  LOG_DEBUG("Found scene to delete");
  // The entry goes even when its file cannot be removed; a later list update would then bring it
  // back.
  localScenes.erase(it);
  if (auto error = platform::RemoveFile(SceneFilePath(scene))) LOG_DEBUG(*error);
  listLocalScenes();
}

void SceneUp(const std::string& scene) {
  LOG_DEBUG("Move up", scene);
  auto it = FindScene(scene);
  // The first entry has nothing before it to swap with, and it - 1 would be out of range.
  if (it == localScenes.end() || it == localScenes.begin()) return;
  std::iter_swap(it, it - 1);
  listLocalScenes();
}

void SceneDown(const std::string& scene) {
  LOG_DEBUG("Move down", scene);
  auto it = FindScene(scene);
  // The test for end() must come first, since it + 1 may not be formed from end().
  if (it == localScenes.end() || it + 1 == localScenes.end()) return;
  std::iter_swap(it, it + 1);
  listLocalScenes();
}

void SceneCopy(const std::string& scene) {
  const std::string copy = scene + "Copy";
  // The longer name needs its own check: 252 bytes are allowed, but with "Copy" they become 256
  // and are refused.
  if (refused(scene) || refused(copy)) return;
  LOG_DEBUG("Copy scene", scene);
  if (nameTaken(copy)) {
    LOG_DEBUG("Copy dest scene file exist, return");
    return;
  }
  auto it = FindScene(scene);
  if (it == localScenes.end()) return;
  std::string error;
  // The copy is made from the stored file, so it does not pick up changes to the mixer since that
  // scene was saved.
  auto bytes = ReadSceneFile(scene, &error);
  if (!bytes) {
    LOG_ERROR("Copy scene error", error);
    return;
  }
  if (!WriteSceneFile(copy, *bytes)) return;
  // The iterator is still valid because nothing has changed the list since the lookup; the copy
  // lands right after its source.
  localScenes.insert(it + 1, Scene{copy, now()});
  listLocalScenes();
}

void SceneRename(const std::string& scene, const std::string& newName) {
  if (refused(scene) || refused(newName)) return;
  LOG_DEBUG("Rename scene", scene, newName);
  // Going on with equal names would erase the scene's own entry below and then dereference end().
  if (scene == newName) return;
  // Both are needed: the file for the rename, the entry for the lookup that is dereferenced at the
  // end.
  if (FindScene(scene) == localScenes.end() || !SceneFileExists(scene)) {
    LOG_WARN("Rename of a scene that is not there", scene);
    return;
  }
  // A file that already has the new name is replaced in one step.
  if (std::rename(SceneFilePath(scene).c_str(), SceneFilePath(newName).c_str()) != 0) {
    LOG_ERROR("Rename scene error", scene, newName, std::strerror(errno));
    return;
  }
  // The rename has taken effect by now, so a failed flush is only logged and the list still
  // follows the directory.
  if (!platform::SyncParentDir(SceneFilePath(newName)))
    LOG_ERROR("Rename scene not flushed", scene, newName, std::strerror(errno));
  // The file of the new name is gone: its entry goes too.
  std::erase_if(localScenes, [&](const Scene& s) { return s.Name == newName; });
  // Looked up afresh, because the erase may have moved the entry.
  FindScene(scene)->Name = newName;
  listLocalScenes();
}

void SceneLocalListInit() {
  // The update only appends, so without this the old order would stay and entries whose files are
  // gone would remain.
  localScenes.clear();
  SceneLocalListUpdate();
}

void SceneLocalListUpdate() {
  LOG_DEBUG("Local scene list update");
  std::vector<std::filesystem::directory_entry> files;
  std::error_code ec;
  for (const auto& entry : platform::DirectoryEntries(platform::BoardPath(sceneDir), ec)) {
    std::error_code typeError;
    // is_regular_file follows links, so a link to a regular file passes it and has to be ruled out
    // separately.
    if (entry.is_regular_file(typeError) && !entry.is_symlink(typeError)) files.push_back(entry);
  }
  // A directory is read in no set order. The comparison is by bytes, so "Scene10" comes before
  // "Scene2" and capitals before small letters.
  std::sort(files.begin(), files.end(),
            [](const auto& a, const auto& b) { return a.path().filename().string() < b.path().filename().string(); });
  for (const auto& file : files) {
    const std::string name = file.path().filename().string();
    LOG_DEBUG("Found scene", name);
    ::chmod(file.path().c_str(), 0666);
    // A scene already listed keeps its place and its Time, even if the file has changed since.
    if (FindScene(name) != localScenes.end()) continue;
    struct stat st {};
    if (::stat(file.path().c_str(), &st) != 0) continue;
    localScenes.push_back(Scene{name, static_cast<int64_t>(st.st_mtime)});
  }
  listLocalScenes();
}

}  // namespace scene
