/*
 * Checks the DSP command chain computed for one module from the effects in its insert slots. Each
 * test writes slot and link values straight into the store, calls genDspCmdFromModUpdate and
 * compares the returned commands as (parameter, value) pairs, so no queue is involved. The
 * function reads the store and the DSP parameter table, and the tests vary both.
 */
#include "fx/module_update.h"

#include "../support/log_capture.h"
#include "data/store.h"
#include "fx_fixture.h"

namespace {

using Cmds = std::vector<std::pair<int, double>>;

// More link parameters of the effects.
constexpr int kModulation1Link = 16777232;
// The offsets from kReverb1Link are 16 for modulation, 32 for delay and 64 for geq.
constexpr int kDelay1Link = 16777248;
constexpr int kGeq1Link = 16777280;

using ModuleUpdateTest = FxTest;

// The entry command carries the first used slot's insert number, and each link command carries the
// node that effect feeds. For bus2 with reverb1 and delay2 the entry gets 1, reverb1 links to node
// 34 (delay2), and delay2 links back to node 20 (bus2). A one-slot module takes the target from
// the effect's stored link instead, so ch1 with a link to st1 sends 17, not 1.
TEST_F(ModuleUpdateTest, ChainOfEachModuleKind) {
  struct Case {
    const char* what;
    std::string mod;
    std::vector<std::pair<std::string, std::string>> store;
    Cmds expected;
  };
  const Case cases[] = {
      {"both slots: module, S1, S2, module",
       "bus2",
       {{"/_bus2/_input/insertSlot1", "reverb1"}, {"/_bus2/_input/insertSlot2", "delay2"}},
       {{8455469, 1}, {kReverb1Link, 34}, {kDelay2Link, 20}}},
      {"slot 1 only", "bus1", {{"/_bus1/_input/insertSlot1", "reverb1"}}, {{insertEntry(128), 1}, {kReverb1Link, 19}}},
      {"slot 2 only, entry by the slot-2 key",
       "bus6",
       {{"/_bus6/_input/insertSlot2", "modulation1"}},
       {{insertEntry(133), 2}, {kModulation1Link, 24}}},
      {"both slots empty", "masterlr", {}, {{16713005, 0}}},
      {"one slot",
       "ch1",
       {{"/_ch1/_input/insertSlot1", "geq1"}, {"/_geq1/_geq/geqLink", "/ch1/insertSlot1"}},
       {{1325, 4}, {kGeq1Link, 1}}},
      {"one slot empty", "st2", {}, {{1115437, 0}}},
      {"one-slot target comes from the Link value",
       "ch1",
       {{"/_ch1/_input/insertSlot1", "delay1"}, {"/_delay1/_delay/delayLink", "/st1/insertSlot1"}},
       {{1325, 3}, {kDelay1Link, 17}}},
      {"Link without a path element",
       "ch5",
       {{"/_ch5/_input/insertSlot1", "reverb2"}, {"/_reverb2/_reverb/reverbLink", "garbage"}},
       {{insertEntry(4), 5}}},
      {"Link naming no node",
       "ch5",
       {{"/_ch5/_input/insertSlot1", "reverb2"}, {"/_reverb2/_reverb/reverbLink", "/"}},
       {{insertEntry(4), 5}}},
      {"unknown effect in slot 1: only the slot-2 link",
       "bus1",
       {{"/_bus1/_input/insertSlot1", "chorus1"}, {"/_bus1/_input/insertSlot2", "delay1"}},
       {{kDelay1Link, 19}}},
      {"unknown effect alone", "bus1", {{"/_bus1/_input/insertSlot1", "chorus1"}}, {}},
      {"not a module with slots", "vca1", {}, {}},
      {"an effect is no module", "reverb1", {}, {}},
      {"empty name", "", {}, {}},
  };
  for (const auto& c : cases) {
    // Rebuilds the store for each row, since slots and links written by an earlier row would
    // otherwise change the next chain.
    SetUp();
    for (const auto& [key, value] : c.store) data::DataKVMap[key] = value;
    EXPECT_EQ(pairs(fx::genDspCmdFromModUpdate(c.mod)), c.expected) << c.what;
  }
}

// Comparing the whole map also catches a key added by a lookup that misses.
TEST_F(ModuleUpdateTest, ReadsOnly) {
  data::DataKVMap["/_bus2/_input/insertSlot1"] = "reverb1";
  const auto before = data::DataKVMap;
  fx::genDspCmdFromModUpdate("bus2");
  fx::genDspCmdFromModUpdate("ch1");
  EXPECT_EQ(data::DataKVMap, before);
}

// Each failed lookup drops only its own command and is logged.
TEST_F(ModuleUpdateTest, MissingDspParameterDropsOnlyItsCommand) {
  data::DataKVMap["/_bus2/_input/insertSlot1"] = "reverb1";
  data::DataKVMap["/_bus2/_input/insertSlot2"] = "delay2";
  // Only the parameter number goes; slot 1 still holds reverb1. The chain therefore loses its
  // middle command, while the entry (1) and delay2's link (20) are still returned.
  data::DataDspPara.erase("/_reverb1/_reverb/reverbLink");
  testsupport::LogCapture warn(logger::WarningLogger);
  EXPECT_EQ(pairs(fx::genDspCmdFromModUpdate("bus2")), (Cmds{{8455469, 1}, {kDelay2Link, 20}}));
  EXPECT_NE(warn.Text().find("DataDspPara key not found: /_reverb1/_reverb/reverbLink"), std::string::npos);

  // An unknown effect name is looked for in the debug log, whereas the missing parameter above is
  // a warning.
  testsupport::LogCapture debug(logger::DebugLogger);
  data::DataKVMap["/_bus2/_input/insertSlot1"] = "chorus1";
  fx::genDspCmdFromModUpdate("bus2");
  EXPECT_NE(debug.Text().find("Invalid fx insert value: chorus1"), std::string::npos);
  EXPECT_NE(debug.Text().find("Two slots module"), std::string::npos);
}

}  // namespace
