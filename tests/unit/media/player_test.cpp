/*
 * Checks the music player: scanning the USB directory, choosing the next or previous song by mode,
 * and the commands sent to the engine. The fixture creates song files under a temporary board root
 * and rescans, then the tests pass parsed UI events to the media functions. Results are read from
 * the command queue through sent(), from the shared player state and from the store. Since sent()
 * empties the queue, each check sees only what was sent since the previous call. A song's ID is
 * its index in the sorted list, while its order is a position in the play order, which shuffle
 * permutes.
 */
#include "media/player.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <tuple>

#include "../support/queue_drain.h"
#include "../support/temp_board_root.h"
#include "data/store.h"
#include "dsp/queues.h"
#include "mqtt/publish.h"
#include "msg/ui_output.h"

namespace {

using testsupport::Drain;

std::string tail(const dsp::UiCommandCmd& c) { return c.Submodule + "/" + c.Para + "=" + c.Value; }

class PlayerTest : public ::testing::Test {
 protected:
  // The mode is set here because the store is not rebuilt and an earlier test may have left
  // another one. After the scan the list is a.mp3, b.wav, c.flac, with a.mp3 current at order 0.
  void SetUp() override {
    root.Write("/mnt/usbhost1/.keep", "");
    data::DataKVMap["/_recorder/_transport/mode"] = "loopAll";
    for (const char* name : {"a.mp3", "b.wav", "c.flac"}) song(name);
    rescan(true);
  }
  // The player state and queues are shared by the whole process, so the list is emptied and the
  // commands that causes are drained.
  void TearDown() override {
    media::MusicListClean();
    sent();
  }
  // truncate sets the length without writing data, so even files of several GiB take almost no
  // disk space. The default size lies above the minimum for a song.
  void song(const std::string& name, off_t size = 300000) {
    root.Write("/mnt/usbhost1/" + name, "");
    ASSERT_EQ(::truncate(root.Path("/mnt/usbhost1/" + name).c_str(), size), 0);
  }
  // With reset the player starts again at the first song; without it the current song is looked up
  // in the new list. The commands a scan sends are dropped.
  void rescan(bool reset) {
    media::MusicListUpdate(reset);
    sent();
  }
  // What went to the engine since the last call, as "submodule/para=value".
  std::vector<std::string> sent() {
    // Published messages are discarded so that they do not pile up; only engine commands are
    // returned, in sending order.
    Drain(mqtt::ChanPublish);
    std::vector<std::string> out;
    for (const auto& c : Drain(dsp::ChanWriteUiCmd)) out.push_back(tail(c));
    return out;
  }
  // The store is written first because MusicSetMode takes no argument and picks the mode up from
  // there.
  void mode(const std::string& m) {
    data::DataKVMap["/_recorder/_transport/mode"] = m;
    media::MusicSetMode();
    sent();
  }
  msg::UiEventParsed ev(const std::string& para, const std::string& value = "") {
    return {"/client", "/app1", "/command", "/_recorder", "/_transport", para, false, {"", value}};
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& m : media::Player().musicList) out.push_back(m.Name);
    return out;
  }

  testsupport::TempBoardRoot root;
};

TEST_F(PlayerTest, ScanIsDepthFirstSortedFilteredAndIgnoresLinks) {
  song("sub/d.mp3");
  song("sub/deeper/e.wav");
  song("zz.flac");
  song("song.MP3");                             // upper-case extension
  song("exact.mp3", media::kMinMusicFileSize);  // not more than the minimum
  song("rec_2025-1030-141530.wav", 0);           // a recording killed as it began
  song("notes.txt");
  root.Write("/mnt/usbhost1/.mp3dir/.keep", "");  // a directory is no song
  ASSERT_EQ(::symlink(root.Path("/mnt/usbhost1/a.mp3").c_str(), root.Path("/mnt/usbhost1/link.mp3").c_str()), 0);
  ASSERT_EQ(::symlink(root.Path("/mnt/usbhost1/sub").c_str(), root.Path("/mnt/usbhost1/loop").c_str()), 0);
  rescan(true);
  // Files and directories are sorted together at each level, so the contents of sub come between
  // c.flac and zz.flac.
  EXPECT_EQ(names(), (std::vector<std::string>{"a.mp3", "b.wav", "c.flac", "d.mp3", "e.wav", "zz.flac"}));
  // The listed path is the board's own, without the temporary root in front.
  EXPECT_EQ(media::Player().musicList[4].FilePath, "/mnt/usbhost1/sub/deeper/e.wav");
}

// Sizes past what 32 bits of file offset hold, as on the board.
TEST_F(PlayerTest, SongsOfMoreThanTwoAndFourGiBAreListed) {
  // The braces make the shift happen in off_t, as 3 << 30 would overflow an int. The 5 GiB file
  // covers sizes past 32 bits: cut to 32 bits it would look like 1 GiB.
  song("big2.wav", off_t{3} << 30);
  song("big4.wav", off_t{5} << 30);
  rescan(true);
  EXPECT_EQ(names(), (std::vector<std::string>{"a.mp3", "b.wav", "big2.wav", "big4.wav", "c.flac"}));
}

// mode, current order, continues -> next order, previous order (3 songs)
TEST_F(PlayerTest, NextAndPreviousByMode) {
  // An order of -1 means there is no song to go to. At order 1, loop repeats when a song completes
  // (1 stays 1), but the user's next in loop behaves as in normal, so order 2 gives -1. Only
  // loopAll wraps backwards, from 0 to 2; shuffle wraps forwards only. An unknown mode gives 0
  // both ways.
  const std::tuple<std::string, int, bool, int, int> rows[] = {
      {"normal", 0, false, 1, -1},  {"normal", 2, false, -1, 1}, {"normal", 2, true, -1, 1},
      {"loop", 1, true, 1, 0},      {"loop", 2, false, -1, 1},   {"loop", 0, false, 1, -1},
      {"loopAll", 2, false, 0, 1},  {"loopAll", 0, true, 1, 2},  {"shuffle", 2, true, 0, 1},
      {"shuffle", 0, false, 1, -1}, {"single", 1, true, -1, 1},  {"single", 0, false, -1, 0},
      {"bogus", 2, false, 0, 0},
  };
  for (const auto& [m, order, continues, next, pre] : rows) {
    // Writing the store is enough here: both order functions follow the mode key without a
    // MusicSetMode call.
    data::DataKVMap["/_recorder/_transport/mode"] = m;
    EXPECT_EQ(media::MusicGetNextOrder(order, 3, continues), next) << m << " " << order;
    EXPECT_EQ(media::MusicGetPreOrder(order, 3), pre) << m << " " << order;
  }
}

TEST_F(PlayerTest, CompleteNextAndPreSendTheSongAndPlayState) {
  // The second argument is true when a song ended by itself and false when the user asked for the
  // next one.
  media::MusicPlayNext(ev("/complete"), true);
  EXPECT_EQ(sent(),
            (std::vector<std::string>{"music/current=/mnt/usbhost1/b.wav", "stat/play=playing", "transport/play=1"}));
  EXPECT_EQ(media::CurrentMusicID(), 1);
  media::MusicPlayNext(ev("/next"), false);
  media::MusicPlayNext(ev("/next"), false);  // loopAll wraps to order 0
  sent();
  EXPECT_EQ(media::Player().currentMusicOrder, 0);
  media::MusicPlayPre(ev("/pre"));  // and back to the last
  EXPECT_EQ(media::Player().currentMusicOrder, 2);
  EXPECT_EQ(data::GetValue("/_recorder/_stat/play"), "playing");
  sent();

  mode("single");
  media::MusicPlayNext(ev("/complete"), true);
  EXPECT_EQ(sent(), std::vector<std::string>{"stat/play=idle"});
  EXPECT_EQ(data::GetValue("/_recorder/_stat/play"), "idle");
  EXPECT_EQ(media::Player().currentMusicPath, "/mnt/usbhost1/c.flac");  // the current song stays

  mode("loop");                                 // a mode change goes back to order position 0
  media::MusicPlayNext(ev("/complete"), true);  // the song repeats
  EXPECT_EQ(sent()[2], "transport/play=0");
  media::MusicPlayNext(ev("/next"), false);
  media::MusicPlayNext(ev("/next"), false);
  // Each next sends three commands, so index 5 is the play number of the second one.
  EXPECT_EQ(sent()[5], "transport/play=2");
  media::MusicPlayNext(ev("/next"), false);  // the user's next on the last song ends
  EXPECT_EQ(sent(), std::vector<std::string>{"stat/play=idle"});
}

TEST_F(PlayerTest, ShuffleIsAPermutationAndWraps) {
  for (int i = 0; i < 5; ++i) song("s" + std::to_string(i) + ".mp3");
  rescan(true);
  mode("shuffle");
  // Works on a copy, since sorting the player's own order would undo the shuffle. Sorted, it must
  // read 0 to 7, so no song is missing or doubled.
  auto order = media::Player().musicOrder;
  std::sort(order.begin(), order.end());
  for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(order[i], static_cast<int64_t>(i));
  const int64_t first = media::Player().musicOrder[0];
  // Eight steps through eight songs lead back to position 0, where the song drawn first must still
  // be.
  for (int i = 0; i < 8; ++i) {
    media::MusicPlayNext(ev("/next"), false);
    sent();
  }
  EXPECT_EQ(media::Player().currentMusicOrder, 0);
  EXPECT_EQ(media::Player().currentMusicID, first);
  media::MusicPlayPre(ev("/pre"));  // nothing before order 0
  EXPECT_EQ(sent(), std::vector<std::string>{});
}

TEST_F(PlayerTest, RescanFindsTheCurrentSongByItsPath) {
  mode("normal");
  media::MusicSelect(ev("/current", "2"));
  EXPECT_EQ(sent(), std::vector<std::string>{"transport/current=/mnt/usbhost1/c.flac"});
  song("0.mp3");
  rescan(false);
  // 0.mp3 sorts first and moves c.flac from index 2 to 3; ID and order both follow the song.
  EXPECT_EQ(media::Player().currentMusicID, 3);
  EXPECT_EQ(media::Player().currentMusicOrder, 3);
  media::MusicPlayNext(ev("/next"), false);  // the order goes on from the song, not its old index
  EXPECT_EQ(media::Player().currentMusicPath, "/mnt/usbhost1/c.flac") << "normal: c.flac is last";
  sent();

  ::unlink(root.Path("/mnt/usbhost1/c.flac").c_str());
  ::unlink(root.Path("/mnt/usbhost1/b.wav").c_str());
  rescan(false);
  EXPECT_EQ(media::Player().currentMusicID, 2);  // gone: the number of songs
  EXPECT_EQ(media::Player().currentMusicOrder, 0);
  // The list is now 0.mp3, a.mp3. Playing goes on from order 0, so next reaches order 1, which is
  // a.mp3.
  media::MusicPlayNext(ev("/next"), false);
  EXPECT_EQ(media::Player().currentMusicPath, "/mnt/usbhost1/a.mp3");
}

TEST_F(PlayerTest, SelectOutsideTheListForwardsNothing) {
  // One below the range, one past the last song, and a number too large for 64 bits.
  for (const std::string id : {"-1", "3", "99999999999999999999"}) {
    media::MusicSelect(ev("/current", id));
    EXPECT_EQ(sent(), std::vector<std::string>{}) << id;
    EXPECT_EQ(media::Player().currentMusicPath, "/mnt/usbhost1/a.mp3") << id;
    EXPECT_EQ(media::Player().currentMusicID, 0) << id;  // nothing kept of a refused ID
  }
  media::MusicPlayNext(ev("/next"), false);  // the order position was kept
  EXPECT_EQ(media::Player().currentMusicPath, "/mnt/usbhost1/b.wav");
  sent();
  media::MusicSelect(ev("/current", "abc"));  // not a number: song 0
  EXPECT_EQ(sent(), std::vector<std::string>{"transport/current=/mnt/usbhost1/a.mp3"});
  EXPECT_EQ(media::Player().currentMusicOrder, 0);
}

TEST_F(PlayerTest, EmptyListEndsPlayingInEveryMode) {
  // Emptying the list tells the engine to sync. After that, completing a song sends only the idle
  // state, and pre, reset and stop send nothing.
  media::MusicListClean();
  EXPECT_EQ(sent(), std::vector<std::string>{"music/sync="});
  for (const char* m : {"normal", "loop", "loopAll", "shuffle", "single", "bogus"}) {
    mode(m);
    media::MusicPlayNext(ev("/complete"), true);
    EXPECT_EQ(sent(), std::vector<std::string>{"stat/play=idle"}) << m;
    media::MusicPlayPre(ev("/pre"));
    media::ResetMusic();
    media::MusicStop(ev("/stop"));
    EXPECT_EQ(sent(), std::vector<std::string>{}) << m;
  }
  EXPECT_EQ(media::MusicListJson([](const std::string&) { return true; }), R"({"Musics":[]})");
}

TEST_F(PlayerTest, MusicListReplyIsCutToFit) {
  const auto all = [](const std::string&) { return true; };
  EXPECT_EQ(media::MusicListJson(all), R"({"Musics":[{"FilePath":"","Name":"a.mp3"},{"FilePath":"","Name":"b.wav"},)"
                                       R"({"FilePath":"","Name":"c.flac"}]})");
  // The callback decides whether a candidate text fits. Two songs make 74 characters and three
  // make 106, so a limit of 80 drops the last entry whole and the reply stays valid JSON.
  const auto small = [](const std::string& s) { return s.size() <= 80; };
  EXPECT_EQ(media::MusicListJson(small),
            R"({"Musics":[{"FilePath":"","Name":"a.mp3"},{"FilePath":"","Name":"b.wav"}]})");
}

}  // namespace
