/*
 * Exports scene files into a dated ZIP pack on the USB stick and imports packs back into the local
 * scene directory. An import empties the staging directory, unpacks there, moves the files found
 * to free scene names, then empties staging again and updates the scene list. A bulk import walks
 * the stick and runs that whole sequence once per pack, so packs use the one staging directory in
 * turn. Pack paths are board paths, mapped by platform::BoardPath before the filesystem sees them.
 */
#include "scene/scene_packs.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "board/sync_file.h"
#include "board/usb_stick.h"
#include "data/store.h"
#include "logger/logger.h"
#include "msg/number_text.h"
#include "msg/replies.h"
#include "platform/board_root.h"
#include "platform/dir_entries.h"
#include "scene/file_move.h"
#include "scene/names.h"
#include "scene/scene_files.h"
#include "scene/scene_store.h"
#include "scene/ui_message.h"
#include "scene/unzip.h"
#include "scene/zip_files.h"
#include "system_state/usb_state.h"

namespace scene {
namespace {

namespace fs = std::filesystem;

// Export packs hold the scene files under their full board paths.
constexpr const char* kPackedSceneDir = "/data/local/tmp/scene";

// Tries to recreate the directory even when the removal failed; leftovers are logged, not fatal.
void emptyDirectory(const std::string& dir) {
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (ec) LOG_ERROR("Empty directory error", dir, ec.message());
  fs::create_directories(dir, ec);
}

// Regular files directly in dir, sorted by name.
std::vector<fs::path> regularFiles(const fs::path& dir) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : platform::DirectoryEntries(dir, ec)) {
    std::error_code typeError;
    // is_regular_file follows links, so the second test is what keeps a link to a regular file
    // out.
    if (entry.is_regular_file(typeError) && !entry.is_symlink(typeError)) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) { return a.string() < b.string(); });
  return files;
}

// The first of name, name_copy, name_copy1, ... that no scene has; empty
// when even that would not be a valid name.
std::string freeSceneName(const std::string& name) {
  if (!SceneFileExists(name)) return name;
  LOG_DEBUG("Scene file exist, try to rename", name);
  // With "Mix" and "Mix_copy" taken, n = 0 is rejected and n = 1 yields "Mix_copy1"; the first
  // candidate that is not a plain name ends the search.
  for (int n = 0;; ++n) {
    std::string candidate = name + "_copy" + (n == 0 ? "" : std::to_string(n));
    if (!IsPlainName(candidate)) return {};
    if (!SceneFileExists(candidate)) return candidate;
  }
}

void moveIntoSceneDirectory(const fs::path& staged) {
  const std::string name = freeSceneName(staged.filename().string());
  // A refused file stays in staging and goes when SceneImport empties it.
  if (name.empty()) {
    LOG_WARN("Imported scene name refused", staged.filename().string());
    return;
  }
  // Copied beside the scene directory first: the list never shows a part of a scene.
  if (auto error = MoveFile(staged.string(), SceneFilePath(name), SceneWorkPath(name)))
    LOG_ERROR("Import scene error", name, *error);
}

// Sorted walk of the stick, stopping at the first entry it cannot read.
bool walkPacks(const fs::path& dir, const std::string& boardDir) {
  std::error_code ec;
  std::vector<fs::directory_entry> entries = platform::DirectoryEntries(dir, ec);
  if (ec) {
    LOG_INFO("Walk USB storage error", dir.string(), ec.message());
    return false;
  }
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename().string() < b.path().filename().string(); });
  for (const auto& entry : entries) {
    const std::string boardPath = boardDir + "/" + entry.path().filename().string();
    struct stat st {};
    // lstat reports a link as a link, so it matches neither branch below: links are skipped and
    // cannot lead the walk in circles.
    if (::lstat(entry.path().c_str(), &st) != 0) {
      LOG_INFO("Walk USB storage error", boardPath);
      return false;
    }
    if (S_ISDIR(st.st_mode)) {
      // A failure in a subdirectory ends the whole walk; packs imported before it stay imported.
      if (!walkPacks(entry.path(), boardPath)) return false;
    } else if (S_ISREG(st.st_mode) && boardPath.find(kScenePackMark) != std::string::npos &&
               st.st_size > kMinPackSize) {
      // The mark is sought in the whole board path, so files inside a marked directory count too.
      // A file of 1024 bytes is skipped, one of 1025 imported.
      SceneImport(boardPath);
    }
  }
  return true;
}

}  // namespace

std::string ScenePackName(int64_t unixSeconds, const std::string& offsetMillis) {
  // Shifting the time first lets gmtime_r give local time without the process's time zone: 0 with
  // "3600000" gives "SceneExport_1970-0101-010000".
  const std::time_t local = static_cast<std::time_t>(unixSeconds + msg::TimezoneOffsetSeconds(offsetMillis));
  std::tm tm{};
  ::gmtime_r(&local, &tm);
  char text[64];
  std::snprintf(text, sizeof text, "SceneExport_%04d-%02d%02d-%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

void SceneExport(const std::vector<std::string>& scenes) {
  std::string names;
  for (const auto& s : scenes) names += (names.empty() ? "" : " ") + s;
  LOG_DEBUG("Export scenes: ", "[" + names + "]", system_state::UsbMounted());
  if (scenes.empty()) {
    ShowUiMessage("No scene selected");
    return;
  }
  if (!system_state::UsbMounted()) {
    msg::SendNotice(msg::notices::noUsb);
    return;
  }
  const std::string pack = ScenePackName(std::time(nullptr), data::GetValue("/_system/_default/timezoneOffset"));
  ShowUiMessage("Exporting scenes to " + pack);
  std::vector<std::string> paths;
  for (const auto& s : scenes) {
    // A refused name drops out alone; when none is left, ZipFiles still writes an empty archive.
    if (IsPlainName(s)) paths.push_back(std::string(kPackedSceneDir) + "/" + s);
    else LOG_WARN("Scene name refused", s);
  }
  const std::string packPath = board::kUsbDir + pack;
  // An error may still leave a pack with the scenes added before the failure, so the sync runs
  // regardless.
  if (auto error = ZipFiles(packPath, paths)) LOG_INFO("Write scene to pack error", *error);
  board::SyncFile(packPath);
}

void SceneImport(const std::string& pack) {
  LOG_DEBUG("Import scene pack", pack);
  const std::string staging = platform::BoardPath(sceneImportDir);
  emptyDirectory(staging);
  UnzipResult unpacked = Unzip(platform::BoardPath(pack), staging);
  // No return here: entries unpacked before the error are still imported.
  if (unpacked.error) LOG_INFO("Unzip scene pack error", *unpacked.error);
  // Exported packs keep their scenes under the full scene path; packs made
  // by hand hold them at the top.
  for (const auto& dir : {fs::path(staging + kPackedSceneDir), fs::path(staging)})
    for (const auto& staged : regularFiles(dir)) moveIntoSceneDirectory(staged);
  emptyDirectory(staging);
  SceneLocalListUpdate();
}

void SceneImportAll() {
  if (!system_state::UsbMounted()) {
    msg::SendNotice(msg::notices::noUsb);
    return;
  }
  ShowUiMessage("Importing scenes");
  walkPacks(platform::BoardPath(board::kUsbMountPoint), board::kUsbMountPoint);
}

std::string ScenePackList() {
  std::vector<std::string> packs;
  std::error_code ec;
  for (const auto& entry : platform::DirectoryEntries(platform::BoardPath(board::kUsbDir), ec)) {
    std::string name = entry.path().filename().string();
    // Only the name is tested, so a directory bearing the mark is listed as well.
    if (name.find(kScenePackMark) != std::string::npos) packs.push_back(std::move(name));
  }
  // A missing stick directory simply gives an empty list, without a log line.
  if (ec && ec != std::errc::no_such_file_or_directory)
    LOG_INFO("Walk USB storage error", board::kUsbDir, ec.message());
  std::sort(packs.begin(), packs.end());
  nlohmann::ordered_json out;
  out["Packs"] = packs.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(packs);
  // File names need not be valid UTF-8; the replace handler substitutes bad bytes where the
  // default would throw.
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace scene
