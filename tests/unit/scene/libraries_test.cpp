// Library loads and saves below the command table: what is dispatched and
// what is refused.
#include "scene/libraries.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "../data/store_fixture.h"
#include "../support/service_queues.h"
#include "../support/temp_board_root.h"
#include "data/store.h"
#include "dsp/queues.h"
#include "mqtt/publish.h"

namespace {

// Adds a library directory and empty service queues to StoreTest, plus run(), which counts the DSP
// records one command sends.
class LibrariesTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // Writing a file creates the library directory along with it.
    root.Write("/data/local/tmp/lib/.keep", "");
    testsupport::DrainServiceQueues();
  }
  void TearDown() override { testsupport::DrainServiceQueues(); }
  // Runs a library command; the queues hold ten records, so the dispatched
  // changes are counted as they come.
  size_t run(const std::string& kind, const std::string& para, const std::string& value) {
    dspFrames = 0;
    std::thread counter([&] {
      while (!stop)
        if (dsp::ChanWriteDspCmd.TryPop()) ++dspFrames;
    });
    msg::UiEventParsed e{"/client", "/app1", "/command", "/_system", "/_" + kind, para, false, {"", value}};
    // The UI and publish queues are emptied as well, so that a full one cannot hold up the
    // command.
    std::thread uiDrain([&] {
      while (!stop) {
        dsp::ChanWriteUiData.TryPop();
        dsp::ChanWriteUiCmd.TryPop();
        mqtt::ChanPublish.TryPop();
      }
    });
    scene::LibSaveLoad(e);
    // The order matters: the command has returned, both threads are joined, and only then are the
    // records they left behind drained and added to the count. stop is cleared last, so that the
    // test can call run() again.
    stop = true;
    counter.join();
    uiDrain.join();
    stop = false;
    dspFrames += testsupport::DrainServiceQueues().size();
    return dspFrames;
  }
  testsupport::TempBoardRoot root;
  std::atomic<bool> stop{false};
  std::atomic<size_t> dspFrames{0};
};

TEST_F(LibrariesTest, EffectLoadLeavesTheLinkKey) {
  data::LibRev[0]["/_reverb/reverbType"] = "3";
  data::LibRev[0]["/_reverb/reverbLink"] = "/ch5";
  const std::string link = data::DataKVMap.at("/_reverb1/_reverb/reverbLink");
  // Slots count from 1 in the command and from 0 in the store: "/reverb1/1" loads LibRev[0] into
  // the keys below /_reverb1.
  run("reverbLib", "/load", "/reverb1/1");
  EXPECT_EQ(data::DataKVMap.at("/_reverb1/_reverb/reverbType"), "3");
  EXPECT_EQ(data::DataKVMap.at("/_reverb1/_reverb/reverbLink"), link);
}

TEST_F(LibrariesTest, UnknownKeysRefuseTheWholeLoadAndSave) {
  data::LibPeq[1]["/_peq/peqHfGain"] = "7";
  data::LibPeq[1]["/_peq/noSuchPara"] = "1";
  data::LibPeq[1]["short"] = "1";  // fewer than two elements: skipped
  // One unknown key blocks the valid ones too: nothing is sent, and peqHfGain keeps its old value.
  EXPECT_EQ(run("peqLib", "/load", "/ch2/2"), 0u);
  EXPECT_NE(data::DataKVMap.at("/_ch2/_peq/peqHfGain"), "7");
  run("peqLib", "/save", "/ch2/2");
  // The file name carries the index from 0, so slot 2 would have been saved as peqLib1.
  EXPECT_FALSE(root.Exists("/data/local/tmp/lib/peqLib1"));
  data::LibPeq[1].erase("/_peq/noSuchPara");
  data::LibPeq[1].erase("short");
  EXPECT_EQ(run("peqLib", "/load", "/ch2/2"), 19u);
  EXPECT_EQ(data::DataKVMap.at("/_ch2/_peq/peqHfGain"), "7");
}

TEST_F(LibrariesTest, SlotFileValuesThatAreNotTextAreSkipped) {
  root.Write("/data/local/tmp/lib/dynamicLib3", R"({"/_dynamic/gate":"1","/_dynamic/comp":2,"/_extra/x":"y"})");
  const auto* kind = scene::FindLibKind("dynamicLib");
  const std::string comp = data::LibDyn[3].at("/_dynamic/comp");
  // A false result means no error. The number given for comp is passed over and the old text
  // stays, while a key the slot did not need to know, "/_extra/x", is taken in.
  EXPECT_FALSE(scene::LoadLibFromFile(*kind, 3));
  EXPECT_EQ(data::LibDyn[3].at("/_dynamic/gate"), "1");
  EXPECT_EQ(data::LibDyn[3].at("/_dynamic/comp"), comp);
  EXPECT_EQ(data::LibDyn[3].at("/_extra/x"), "y");
  // Valid JSON, but a list at the top instead of an object: that is an error for the whole file.
  root.Write("/data/local/tmp/lib/dynamicLib4", "[1,2]");
  EXPECT_TRUE(scene::LoadLibFromFile(*kind, 4));
}

}  // namespace
