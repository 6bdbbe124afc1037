// The playable files on the stick.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace media {

struct Music {
  std::string FilePath;  // as the media engine opens it: /mnt/usbhost1/songs/a.mp3
  std::string Name;      // a.mp3
};

inline constexpr uint64_t kMinMusicFileSize = 204800;

// Lower-case .mp3, .wav or .flac at the end of a full path.
bool IsMusicPath(const std::string& path);

// Every regular file below dir (a board path such as "/mnt/usbhost1/") that
// is playable and larger than kMinMusicFileSize: depth first, the entries of
// each directory in byte order of their names. Symbolic links are not
// followed; a file that vanishes while the walk looks at it is skipped; an
// unreadable directory ends the walk with what was found until then.
std::vector<Music> ScanMusic(const std::string& dir);

}  // namespace media
