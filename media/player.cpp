/*
 * Holds the song list, the play order and the current song, and turns requests into messages for
 * the media engine and the UI. A song's ID is its index in musicList; musicOrder lists those IDs
 * in the sequence they play, and currentMusicOrder is a position in it. Next and previous compute
 * a position, which playOrder turns into an ID and a path before it starts the song. After the
 * list changes, musicAmount must be updated and MusicSetMode run, or positions and IDs no longer
 * match.
 */
#include "media/player.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <random>

#include "board/usb_stick.h"
#include "data/store.h"
#include "dsp/queues.h"
#include "logger/logger.h"
#include "media/led.h"
#include "msg/dispatcher.h"
#include "msg/replies.h"
#include "platform/wall_clock.h"
#include "system_state/supervision_state.h"

namespace media {
namespace {

constexpr const char* kModeKey = "/_recorder/_transport/mode";
constexpr const char* kPlayStatKey = "/_recorder/_stat/play";

PlayerState& state() {
  static PlayerState s;
  return s;
}

// The current song's ID for readers outside the lock (the "/timeSync" echo).
std::atomic<int64_t> sharedCurrentID{0};

// The ID is written only through here, which keeps the atomic copy in step with the state.
void setCurrentID(int64_t id) {
  state().currentMusicID = id;
  sharedCurrentID = id;
}

// Also turns away the -1 with which the order functions say there is no song.
bool validOrder(int64_t order) { return order >= 0 && order < static_cast<int64_t>(state().musicOrder.size()); }
bool validID(int64_t id) { return id >= 0 && id < static_cast<int64_t>(state().musicList.size()); }

// ev's client and module with a new submodule, para and value, to the engine.
void sendAs(const msg::UiEventParsed& ev, const char* submodule, const char* para, const std::string& value,
            const char* module = nullptr) {
  msg::UiEventParsed cmd = ev;
  if (module) cmd.Module = module;
  cmd.Submodule = submodule;
  cmd.Para = para;
  cmd.Payload.Value = value;
  msg::WriteUiCommandFromUIEvent(cmd);
}

void showPlayState(const msg::UiEventParsed& ev, const std::string& stat) {
  data::DataKVMap[kPlayStatKey] = stat;
  setLED("/play", stat == "playing" ? "on" : "off");
  sendAs(ev, "/_stat", "/play", stat);
}

// Sends the path, not the ID, and an empty one if no song is current.
void sendCurrentSong() { dsp::ChanWriteUiCmd.Push({"dm", "recorder", "music", "current", state().currentMusicPath}); }

std::string orderText(const std::vector<int64_t>& order) {
  std::string out = "[";
  // Gives text such as "[2 0 1]".
  for (size_t i = 0; i < order.size(); ++i) out += (i ? " " : "") + std::to_string(order[i]);
  return out + "]";
}

}  // namespace

int64_t CurrentMusicID() { return sharedCurrentID.load(); }

const PlayerState& Player() { return state(); }

// Returns a position in musicOrder, or -1 for none. At position 2 of 3, "normal" gives -1, while
// "loopAll" and "shuffle" wrap round: (2 + 1) % 3 = 0. A mode that matches no branch gives 0.
int64_t MusicGetNextOrder(int64_t currentOrder, int64_t total, bool continues) {
  const std::string mode = data::GetValue(kModeKey);
  LOG_DEBUG("Get next order", currentOrder, total);
  LOG_DEBUG("Play mode", mode);
  int64_t next = 0;
  if (total <= 0) {
    next = -1;  // an empty list has no next song in any mode
  } else if (mode == "normal") {
    next = currentOrder + 1 < total ? currentOrder + 1 : -1;
  } else if (mode == "loop") {
    // A song that ended by itself repeats; a skip by the user moves on as in "normal" mode.
    next = continues ? currentOrder : (currentOrder + 1 < total ? currentOrder + 1 : -1);
  } else if (mode == "single") {
    next = -1;
  } else if (mode == "loopAll" || mode == "shuffle") {
    next = (currentOrder + 1) % total;
  }
  LOG_DEBUG("Return order", next);
  return next;
}

int64_t MusicGetPreOrder(int64_t currentOrder, int64_t total) {
  const std::string mode = data::GetValue(kModeKey);
  if (total <= 0) return -1;
  if (mode == "normal" || mode == "loop" || mode == "loopAll" || mode == "shuffle") {
    if (currentOrder > 0) return currentOrder - 1;
    // Only "loopAll" wraps backwards: from position 0 of 5 it goes to 4, where the other three
    // modes give -1.
    return mode == "loopAll" ? total - 1 : -1;
  }
  // The same position again, so the current song starts over.
  if (mode == "single") return currentOrder;
  return 0;
}

// An ID outside the list leaves the current song as it is and sends nothing.
void MusicSetCurrenetIndex(int64_t id) {
  if (!validID(id)) return;
  setCurrentID(id);
  state().currentMusicPath = state().musicList[static_cast<size_t>(id)].FilePath;
  sendCurrentSong();
}

void MusicPlay(const msg::UiEventParsed& ev) {
  sendAs(ev, "/_stat", "/play", "playing");
  // Names "/_recorder" itself, whatever module ev came from, and carries the song's ID as text.
  sendAs(ev, "/_transport", "/play", std::to_string(state().currentMusicID), "/_recorder");
  data::DataKVMap[kPlayStatKey] = "playing";
  setLED("/play", "on");
}

// Makes order position `order` current and plays it; false when there is no
// song there.
static bool playOrder(const msg::UiEventParsed& ev, int64_t order) {
  auto& s = state();
  // Two checks: the position must lie in musicOrder, and the ID found there must still be in
  // musicList, which may have been emptied since.
  if (!validOrder(order) || !validID(s.musicOrder[static_cast<size_t>(order)])) return false;
  s.currentMusicOrder = order;
  setCurrentID(s.musicOrder[static_cast<size_t>(order)]);
  // Sets the path that belongs to the ID and sends it, so the song is known before the play
  // command follows.
  MusicSetCurrenetIndex(s.currentMusicID);
  MusicPlay(ev);
  return true;
}

void MusicPlayNext(const msg::UiEventParsed& ev, bool continues) {
  auto& s = state();
  LOG_DEBUG("Try to play next song by", s.currentMusicOrder, s.currentMusicID);
  const int64_t next = MusicGetNextOrder(s.currentMusicOrder, s.musicAmount, continues);
  // The check guards the index in the log line; playOrder checks again for itself.
  if (validOrder(next)) LOG_DEBUG("Try to play next order", next, s.musicOrder[static_cast<size_t>(next)]);
  if (playOrder(ev, next)) return;
  LOG_DEBUG("Music list end", next, s.currentMusicID);
  // The current song and its position stay, so only the shown state changes at the end of the
  // list.
  showPlayState(ev, "idle");
}

void MusicPlayPre(const msg::UiEventParsed& ev) {
  const int64_t pre = MusicGetPreOrder(state().currentMusicOrder, state().musicAmount);
  // With no previous song playback simply goes on, whereas MusicPlayNext goes to "idle".
  if (!validOrder(pre)) return;
  LOG_DEBUG("Try to play pre order", pre);
  playOrder(ev, pre);
}

void MusicStop(const msg::UiEventParsed& ev) {
  if (state().currentMusicPath.empty()) return;
  msg::WriteUiCommandFromUIEvent(ev);
  // The current song is kept, so a later "play" finds it again.
  showPlayState(ev, "idle");
}

void MusicSelect(const msg::UiEventParsed& ev) {
  auto& s = state();
  const std::string& text = ev.Payload.Value;
  char* end = nullptr;
  long long id = std::strtoll(text.c_str(), &end, 10);  // out of range: clamped, so outside the list
  if (text.empty() || *end != '\0') id = 0;             // not a number counts as 0
  // Checked before anything is kept: a later "next" must not start from an
  // ID that names no song.
  if (!validID(id)) {
    LOG_WARN("Music ID outside the list", text);
    return;
  }
  setCurrentID(id);
  auto it = std::find(s.musicOrder.begin(), s.musicOrder.end(), id);
  // Lets next and previous go on from the chosen song: with the order [2 0 1], choosing ID 0 gives
  // position 1.
  if (it != s.musicOrder.end()) s.currentMusicOrder = it - s.musicOrder.begin();
  s.currentMusicPath = s.musicList[static_cast<size_t>(id)].FilePath;
  msg::UiEventParsed forward = ev;
  // The app sent an ID, but the engine is given the file's path.
  forward.Payload.Value = s.currentMusicPath;
  msg::WriteUiCommandFromUIEvent(forward);
}

void MusicSetMode() {
  auto& s = state();
  const std::string mode = data::GetValue(kModeKey);
  // Starts again from the plain order 0, 1, 2 and so on, one entry per song, which a shuffle then
  // rearranges. musicAmount must already equal the size of musicList.
  s.musicOrder.resize(static_cast<size_t>(s.musicAmount));
  for (int64_t i = 0; i < s.musicAmount; ++i) s.musicOrder[static_cast<size_t>(i)] = i;
  if (mode == "shuffle") {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(platform::WallClockNow().time_since_epoch());
    // Seeded with whole seconds, so two shuffles of equally long lists within the same second give
    // the same order.
    std::mt19937_64 random(static_cast<uint64_t>(seconds.count()));
    std::shuffle(s.musicOrder.begin(), s.musicOrder.end(), random);
  }
  // The current ID and path are left alone here; only the position goes back to the start.
  if (mode != "loop") s.currentMusicOrder = 0;
  LOG_DEBUG("Music order", orderText(s.musicOrder), "total", s.musicAmount);
  msg::SendNotice({"dm", "recorder", "transport", "mode", mode});
}

void ResetMusic() {
  auto& s = state();
  s.currentMusicOrder = 0;
  // An empty order is mapped to -1, so element 0 is read only when it exists.
  if (s.musicAmount == 0 || !validID(s.musicOrder.empty() ? -1 : s.musicOrder[0])) {
    // No song: nothing stays current that the list no longer holds.
    setCurrentID(0);
    s.currentMusicPath.clear();
    return;
  }
  // The first song in play order, which in "shuffle" mode need not be ID 0.
  setCurrentID(s.musicOrder[0]);
  s.currentMusicPath = s.musicList[static_cast<size_t>(s.currentMusicID)].FilePath;
  sendCurrentSong();
}

int64_t FindCurrentMusicID() {
  const auto& s = state();
  for (size_t i = 0; i < s.musicList.size(); ++i) {
    LOG_DEBUG("Music", i, s.musicList[i].FilePath);
    if (s.musicList[i].FilePath == s.currentMusicPath) {
      LOG_DEBUG("Found music in music list", i);
      return static_cast<int64_t>(i);
    }
  }
  // One past the last ID when the song is gone; validID refuses it, so it cannot be taken for a
  // real song.
  return static_cast<int64_t>(s.musicList.size());
}

void LogMusicList() {
  for (size_t i = 0; i < state().musicList.size(); ++i)
    LOG_DEBUG("Music", i, state().musicList[i].Name, state().musicList[i].FilePath);
}

void MusicListUpdate(bool resetCurrentMusic) {
  auto& s = state();
  LOG_DEBUG("Music list update");
  s.musicList = ScanMusic(board::kUsbDir);
  s.musicAmount = static_cast<int64_t>(s.musicList.size());
  // Needs the new musicAmount, and may set the position to 0, which is why the position is worked
  // out after it in both branches below.
  MusicSetMode();
  if (resetCurrentMusic) {
    LogMusicList();
    ResetMusic();
  } else {
    setCurrentID(FindCurrentMusicID());
    // The order position follows the song, never an old index.
    auto it = std::find(s.musicOrder.begin(), s.musicOrder.end(), s.currentMusicID);
    s.currentMusicOrder = it != s.musicOrder.end() ? it - s.musicOrder.begin() : 0;
  }
  // Before the UI is ready no sync is sent; its "/uiReady" command triggers an update of its own.
  if (system_state::supervision.isUiReady) msg::SendNotice({"dm", "recorder", "music", "sync", ""});
}

void MusicListClean() {
  auto& s = state();
  LOG_DEBUG("Clean music list");
  // musicOrder keeps its old entries; with musicAmount at 0 both order functions answer -1, and
  // validID refuses any leftover ID.
  s.musicList.clear();
  s.musicAmount = 0;
  setCurrentID(0);
  s.currentMusicPath.clear();
  LogMusicList();
  msg::SendNotice({"dm", "recorder", "music", "sync", ""});
}

std::string MusicListJson(const std::function<bool(const std::string&)>& fits) {
  auto encode = [](size_t count) {
    nlohmann::ordered_json musics = nlohmann::ordered_json::array();
    // Only the name is filled in; apps select a song by its index in this list, so a shortened
    // list must be a prefix.
    for (size_t i = 0; i < count; ++i) musics.push_back({{"FilePath", ""}, {"Name", state().musicList[i].Name}});
    // File names need not be valid UTF-8, on which dump would throw by default; replace
    // substitutes the bad bytes instead.
    return nlohmann::ordered_json{{"Musics", musics}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  const size_t total = state().musicList.size();
  std::string whole = encode(total);
  if (fits(whole)) return whole;
  // The longest prefix of the list that fits.
  size_t low = 0, high = total;
  // Binary search, which relies on a shorter list never being harder to fit. If no song fits, low
  // stays 0 and the reply is an empty list.
  while (low < high) {
    // Rounds up so that low = mid always makes progress: with low 0 and high 1, rounding down
    // would try 0 for ever.
    const size_t mid = (low + high + 1) / 2;
    if (fits(encode(mid))) low = mid;
    else high = mid - 1;
  }
  LOG_WARN("Music list reply too long, cut to", low, "of", total, "songs");
  return encode(low);
}

}  // namespace media
