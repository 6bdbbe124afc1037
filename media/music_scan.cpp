/*
 * Walks a directory tree and collects the playable files in a fixed order. listSorted reads one
 * directory, walk examines its entries and calls itself for subdirectories, and ScanMusic returns
 * whatever was gathered, even when the walk ended early.
 */
#include "media/music_scan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "logger/logger.h"
#include "platform/board_root.h"

namespace media {
namespace {

bool endsWith(const std::string& text, const std::string& suffix) {
  // The text must be longer than the suffix, so ".mp3" alone does not match, while "/a/.mp3" does.
  return text.size() > suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// False when the walk must end (an unreadable directory or entry).
bool listSorted(const std::string& boardDir, std::vector<std::string>& names) {
  DIR* d = ::opendir(boardDir.c_str());
  if (!d) {
    LOG_WARN("Music scan cannot read directory", boardDir, std::strerror(errno));
    return false;
  }
  while (dirent* entry = ::readdir(d)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(d);
  // readdir gives no fixed order; sorting keeps the list, and so the song IDs taken from it, the
  // same for the same files.
  std::sort(names.begin(), names.end());
  return true;
}

// dir must end in "/", as names are appended to it directly. False passes up through every level
// and ends the whole walk, but out keeps its entries.
bool walk(const std::string& dir, std::vector<Music>& out) {
  std::vector<std::string> names;
  if (!listSorted(platform::BoardPath(dir), names)) return false;
  for (const auto& name : names) {
    const std::string path = dir + name;
    struct stat st {};
    // lstat reports a symbolic link as a link, so it is neither descended into nor listed, and a
    // link to a parent directory cannot cause an endless walk.
    if (::lstat(platform::BoardPath(path).c_str(), &st) != 0) {
      if (errno == ENOENT) continue;  // gone since the listing
      LOG_WARN("Music scan cannot examine", path, std::strerror(errno));
      return false;
    }
    if (S_ISDIR(st.st_mode)) {
      if (!walk(path + "/", out)) return false;
    } else if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) > kMinMusicFileSize && IsMusicPath(path)) {
      out.push_back({path, name});
    }
  }
  return true;
}

}  // namespace

bool IsMusicPath(const std::string& path) {
  // The pattern's "." does not match a line break.
  if (path.find('\n') != std::string::npos) return false;
  return endsWith(path, ".mp3") || endsWith(path, ".wav") || endsWith(path, ".flac");
}

std::vector<Music> ScanMusic(const std::string& dir) {
  std::vector<Music> out;
  walk(dir, out);
  return out;
}

}  // namespace media
