// The music player: the list of playable files on the stick, the play order
// of the play mode, the current song, and the transport commands to the media
// engine. Everything here runs under the mixer-state lock.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "media/music_scan.h"
#include "msg/ui_event.h"

namespace media {

struct PlayerState {
  std::vector<Music> musicList;
  int64_t musicAmount = 0;
  std::vector<int64_t> musicOrder;
  int64_t currentMusicOrder = 0;
  int64_t currentMusicID = 0;
  std::string currentMusicPath;
};

// Read-only view for the command rows and tests.
const PlayerState& Player();

void MusicListUpdate(bool resetCurrentMusic);
void MusicListClean();
void MusicSetMode();
void MusicPlayNext(const msg::UiEventParsed& ev, bool continues);
void MusicPlayPre(const msg::UiEventParsed& ev);
void MusicPlay(const msg::UiEventParsed& ev);
void MusicStop(const msg::UiEventParsed& ev);
void ResetMusic();
void MusicSetCurrenetIndex(int64_t id);
// "/_music/current": an app selects song ev's value.
void MusicSelect(const msg::UiEventParsed& ev);

// -1: no song.
int64_t MusicGetNextOrder(int64_t currentOrder, int64_t total, bool continues);
int64_t MusicGetPreOrder(int64_t currentOrder, int64_t total);
int64_t FindCurrentMusicID();
// The current song's ID; from any thread, without the lock.
int64_t CurrentMusicID();
void LogMusicList();

// {"Musics":[{"FilePath":"","Name":...},...]}; when the whole list does not
// fit (by fits), the longest prefix that does, with a log line.
std::string MusicListJson(const std::function<bool(const std::string&)>& fits);

}  // namespace media
