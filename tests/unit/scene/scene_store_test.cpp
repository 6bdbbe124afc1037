// The scene store below the command table: the cases an app cannot easily
// set up (files that vanish, unlisted files, what a recall skips).
#include "scene/scene_store.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "../data/store_fixture.h"
#include "../support/service_queues.h"
#include "../support/temp_board_root.h"
#include "data/json_text.h"
#include "data/store.h"
#include "dsp/queues.h"
#include "scene/names.h"
#include "scene/scene_list.h"
#include "scene/scene_packs.h"

namespace {

using testsupport::Drain;

// Starts each test with an empty scene directory, an empty scene list and drained queues. The list
// and the current scene are globals, so without the reset they would carry over from one test to
// the next.
class SceneStoreTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    root.Write("/data/local/tmp/scene/.keep", "");
    // The write was only there to create the directory. The file must go again, or it would be
    // listed as a scene.
    std::filesystem::remove(root.Path("/data/local/tmp/scene/.keep"));
    root.Write("/data/local/tmp/data/.keep", "");
    root.WriteProgram("sync", "true");
    scene::localScenes.clear();
    scene::currentScene = {};
    testsupport::DrainServiceQueues();
  }
  void TearDown() override { testsupport::DrainServiceQueues(); }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& s : scene::localScenes) out.push_back(s.Name);
    return out;
  }
  // Sends the name through the same event a client's load command arrives as; the name is the
  // second element of the value.
  void load(const std::string& name) {
    msg::UiEventParsed e{"/client", "/app1", "/command", "/_system", "/_scene", "/load", false, {"", name}};
    scene::SceneLoadData(e);
  }
  testsupport::TempBoardRoot root;
};

TEST(SceneNames, OnlyPlainNames) {
  for (const char* ok : {"A", "new1", "a b", ".hidden", "..x"}) EXPECT_TRUE(scene::IsPlainName(ok)) << ok;
  // The length 3 keeps the embedded NUL in the string; built from the literal alone it would end
  // after "a". 256 characters are one too many, as the check after the loop accepts 255.
  for (const std::string& bad : {std::string(), std::string("."), std::string(".."), std::string("a/b"),
                                 std::string("/"), std::string("a\0b", 3), std::string(256, 'x')})
    EXPECT_FALSE(scene::IsPlainName(bad)) << bad;
  EXPECT_TRUE(scene::IsPlainName(std::string(255, 'x')));
}

TEST(ScenePackName, LocalTimeFromTheOffset) {
  const int64_t t = 1740854702;  // 2025-03-01 18:45:02 UTC
  // The offset is in milliseconds: 3600000 is one hour, which turns 18:45:02 into 19:45:02. An
  // empty or unreadable offset counts as 0.
  EXPECT_EQ(scene::ScenePackName(t, "3600000"), "SceneExport_2025-0301-194502");
  EXPECT_EQ(scene::ScenePackName(t, ""), "SceneExport_2025-0301-184502");
  EXPECT_EQ(scene::ScenePackName(t, "soon"), "SceneExport_2025-0301-184502");
  // 68702 seconds are 19:05:02, so the result falls 20 minutes before midnight, on the last day of
  // February.
  EXPECT_EQ(scene::ScenePackName(t, "-68702000"), "SceneExport_2025-0228-234000");
  // Offsets no zone has count as none: cast and addition would overflow.
  for (const char* huge : {"1e300", "-1e300", "9223372036854775807000", "86400001"})
    EXPECT_EQ(scene::ScenePackName(t, huge), "SceneExport_2025-0301-184502") << huge;
  // Past January 2038, also on the 32-bit board.
  EXPECT_EQ(scene::ScenePackName(2209086246, "-3600000"), "SceneExport_2040-0102-020406");
}

TEST_F(SceneStoreTest, AFileDatedAfter2038ListsWithItsDate) {
  root.Write("/data/local/tmp/scene/Late", "{}");
  const timespec times[2] = {{2209086246, 0}, {2209086246, 0}};  // 2040-01-02 03:04:06 UTC
  ASSERT_EQ(::utimensat(AT_FDCWD, root.Path("/data/local/tmp/scene/Late").c_str(), times, 0), 0);
  scene::SceneLocalListInit();
  ASSERT_EQ(names(), std::vector<std::string>{"Late"});
  // The time must arrive as a positive 64-bit count; taken as a signed 32-bit value it would be
  // negative.
  EXPECT_EQ(scene::localScenes[0].Time, 2209086246);
}

TEST_F(SceneStoreTest, ListIsRebuiltFromRegularFilesByName) {
  root.Write("/data/local/tmp/scene/b", "{}");
  root.Write("/data/local/tmp/scene/a", "{}", 0600);
  std::filesystem::create_directories(root.Path("/data/local/tmp/scene/dir"));
  // Neither the directory nor the link may be listed, only regular files themselves.
  std::filesystem::create_symlink(root.Path("/data/local/tmp/autoSave"), root.Path("/data/local/tmp/scene/link"));
  scene::SceneLocalListInit();
  EXPECT_EQ(names(), (std::vector<std::string>{"a", "b"}));
  struct stat st {};
  ::stat(root.Path("/data/local/tmp/scene/a").c_str(), &st);
  // Building the list also changes the files: the scene written with 0600 is opened up to 0666.
  EXPECT_EQ(st.st_mode & 0777, 0666u);
  EXPECT_EQ(scene::localScenes[0].Time, static_cast<int64_t>(st.st_mtime));
}

TEST_F(SceneStoreTest, NewSkipsNamesOfUnlistedFiles) {
  // The file is on disk but not in the list, so a search for a free name in the list alone would
  // pick "new" and overwrite it.
  root.Write("/data/local/tmp/scene/new", "keep");
  scene::SceneNew();
  EXPECT_EQ(names(), std::vector<std::string>{"new1"});
  EXPECT_EQ(root.Read("/data/local/tmp/scene/new"), "keep");
  // The temporary file of the write never shows in the scene directory.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root.Path("/data/local/tmp/scene")), {}), 2);
}

TEST_F(SceneStoreTest, CopyOfAVanishedFileAddsNothing) {
  // The list names a scene whose file does not exist, as if it had been deleted behind the store's
  // back. The copy must then leave neither a list entry nor an empty file.
  scene::localScenes = {{"A", 1}};
  scene::SceneCopy("A");
  EXPECT_EQ(names(), std::vector<std::string>{"A"});
  EXPECT_FALSE(root.Exists("/data/local/tmp/scene/ACopy"));
}

TEST_F(SceneStoreTest, RenameNeedsAListedSceneWithItsFile) {
  root.Write("/data/local/tmp/scene/B", "b");
  // A is listed without a file. A rename that cleared the target before checking the source would
  // destroy B here.
  scene::localScenes = {{"A", 1}, {"B", 2}};
  scene::SceneRename("A", "B");  // A has no file: B stays
  EXPECT_EQ(names(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(root.Read("/data/local/tmp/scene/B"), "b");
  root.Write("/data/local/tmp/scene/C", "c");
  scene::SceneRename("C", "B");  // C is not listed: B stays
  EXPECT_EQ(root.Read("/data/local/tmp/scene/B"), "b");
  scene::SceneRename("B", "Z");
  EXPECT_EQ(names(), (std::vector<std::string>{"A", "Z"}));
  // Renaming changes the name only; the entry keeps its time.
  EXPECT_EQ(scene::localScenes[1].Time, 2);
  EXPECT_EQ(root.Read("/data/local/tmp/scene/Z"), "b");
}

TEST_F(SceneStoreTest, UpAndDownOnAnEmptyListDoNothing) {
  scene::SceneUp("x");
  scene::SceneDown("x");
  EXPECT_TRUE(scene::localScenes.empty());
}

TEST_F(SceneStoreTest, LoadSkipsNullValuesAndKeysWithoutTheRecallFlag) {
  // These current values differ from those in the scene file, so each check below shows whether
  // the key was taken over or skipped.
  data::DataKVMap["/_ch1/_output/fader"] = "0";
  data::DataKVMap["/_ch2/_output/fader"] = "0";
  data::DataKVMap["/_system/_default/sampleRate"] = "48";
  const std::string file =
      data::EncodeSortedObject(std::map<std::string, std::string>{{"/_system/_default/dataVersion", "1.0"},
                                                                  {"/_ch1/_output/fader", "-5"},
                                                                  {"/_ch2/_output/fader", "NULL"},
                                                                  {"/_system/_default/sampleRate", "44"},
                                                                  {"/_no/_such/key", "1"}});
  root.Write("/data/local/tmp/scene/S", file);
  // The time 77 is not the file's own date, so finding it in currentScene shows that it comes from
  // the list entry.
  scene::localScenes = {{"S", 77}};
  load("S");
  EXPECT_EQ(data::DataKVMap["/_ch1/_output/fader"], "-5");
  // The text "NULL" marks a value to skip, not one to store.
  EXPECT_EQ(data::DataKVMap["/_ch2/_output/fader"], "0");
  EXPECT_EQ(data::DataKVMap["/_system/_default/sampleRate"], "48");
  // A key the store does not know must not be added by a recall.
  EXPECT_EQ(data::DataKVMap.count("/_no/_such/key"), 0u);
  // The file is copied as it is, including the keys the recall skipped.
  EXPECT_EQ(root.Read("/data/local/tmp/data/default"), file);
  EXPECT_EQ(scene::currentScene.Name, "S");
  EXPECT_EQ(scene::currentScene.Time, 77);
  auto queued = Drain(dsp::ChanWriteUiCmd);
  std::vector<std::string> paras;
  for (const auto& c : queued) paras.push_back(c.Para);
  // The order counts as well: the message and the lock go out before the clients are told to sync.
  EXPECT_EQ(paras, (std::vector<std::string>{"msg", "lock", "/syncData"}));
}

}  // namespace
