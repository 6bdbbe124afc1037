#include "fx/insert_slot.h"

#include "../support/log_capture.h"
#include "data/store.h"
#include "fx_fixture.h"
#include "msg/command_handlers.h"
#include "msg/dispatcher.h"

namespace {

using Cmds = std::vector<std::pair<int, double>>;

const int kCh1 = insertEntry(0), kCh3 = insertEntry(2), kCh4 = insertEntry(3), kBus2 = insertEntry(129);

class InsertSlotTest : public FxTest {
 protected:
  // An app's data change of one insert slot.
  void insert(const std::string& mod, const std::string& slot, const std::string& fx) {
    fx::InsertSlot({"/client", "/app1", "/dataChange", "/_" + mod, "/_input", "/" + slot, false, {"", fx}});
  }
  // Puts effects in place through InsertSlot and forgets what that sent.
  void given(std::initializer_list<std::array<std::string, 3>> inserts) {
    for (const auto& [mod, slot, fx] : inserts) insert(mod, slot, fx);
    forget();
  }
  static std::string slot(const std::string& mod, int n = 1) {
    return data::DataKVMap.at("/_" + mod + "/_input/insertSlot" + std::to_string(n));
  }
  static std::string link(const std::string& fx) { return data::DataKVMap.at(fx::genFxLinkKey(fx)); }
};

// The effect leaves ch1 (entry and link zeroed) before ch3's chain is sent;
// every app, the requester included, sees the four changes in order.
TEST_F(InsertSlotTest, MovingAnEffectReleasesItsOldPlaceFirst) {
  given({{"ch1", "insertSlot1", "reverb1"}});
  insert("ch3", "insertSlot1", "reverb1");
  EXPECT_EQ(pairs(dsp.Take()), (Cmds{{kCh1, 0}, {kReverb1Link, 0}, {kCh3, 1}, {kReverb1Link, 3}}));
  EXPECT_EQ(slot("ch1"), "off");
  EXPECT_EQ(slot("ch3"), "reverb1");
  EXPECT_EQ(link("reverb1"), "/ch3/insertSlot1");

  std::vector<std::pair<std::string, std::string>> expected{
      {"/dm/app1/dataChange/_ch1/_input/insertSlot1", R"({"Value":"off"})"},
      {"/dm/app1/dataChange/_reverb1/_reverb/reverbLink", R"({"Value":"off"})"},
      {"/dm/app1/dataChange/_ch3/_input/insertSlot1", R"({"Value":"reverb1"})"},
      {"/dm/app1/dataChange/_reverb1/_reverb/reverbLink", R"({"Value":"/ch3/insertSlot1"})"}};
  EXPECT_EQ(publishedToApp1(), expected);
  // The UI application hears each change as a ghost change from "/dm".
  const auto ui = uiData.Take();
  ASSERT_FALSE(ui.empty());
  for (const auto& u : ui) {
    EXPECT_EQ(u.Client, "/dm");
    EXPECT_EQ(u.Ghost, 1);
  }
}

TEST_F(InsertSlotTest, TwoSlotModules) {
  // Both slots used: the second insert sends the whole chain in three commands.
  given({{"bus2", "insertSlot1", "reverb1"}});
  insert("bus2", "insertSlot2", "delay2");
  EXPECT_EQ(pairs(dsp.Take()), (Cmds{{kBus2, 1}, {kReverb1Link, 34}, {kDelay2Link, 20}}));

  // Emptying slot 1: the entry is zeroed by the release, then points at slot 2.
  insert("bus2", "insertSlot1", "off");
  EXPECT_EQ(pairs(dsp.Take()), (Cmds{{kBus2, 0}, {kReverb1Link, 0}, {kBus2, 7}, {kDelay2Link, 20}}));
  EXPECT_EQ(slot("bus2", 1), "off");
  EXPECT_EQ(slot("bus2", 2), "delay2");
  EXPECT_EQ(link("reverb1"), "off");
  EXPECT_EQ(link("delay2"), "/bus2/insertSlot2");
}

// Moving slot 1's effect to another module zeroes the shared entry; the
// bus's remaining chain waits for its next module update.
TEST_F(InsertSlotTest, MovingOutOfSlotOneOfAUsedBus) {
  given({{"bus2", "insertSlot1", "reverb1"}, {"bus2", "insertSlot2", "delay2"}});
  insert("ch4", "insertSlot1", "reverb1");
  EXPECT_EQ(pairs(dsp.Take()), (Cmds{{kBus2, 0}, {kReverb1Link, 0}, {kCh4, 1}, {kReverb1Link, 4}}));
  EXPECT_EQ(slot("bus2", 2), "delay2");
  EXPECT_EQ(link("delay2"), "/bus2/insertSlot2");
}

TEST_F(InsertSlotTest, ReinsertingIntoTheSameSlotSendsTheChainAgain) {
  given({{"ch1", "insertSlot1", "reverb1"}});
  const auto before = data::DataKVMap;
  insert("ch1", "insertSlot1", "reverb1");
  EXPECT_EQ(pairs(dsp.Take()), (Cmds{{kCh1, 0}, {kReverb1Link, 0}, {kCh1, 1}, {kReverb1Link, 1}}));
  EXPECT_EQ(data::DataKVMap, before);
}

TEST_F(InsertSlotTest, OffIntoAnOccupiedSlotReleasesTheEffect) {
  given({{"ch1", "insertSlot1", "reverb1"}});
  insert("ch1", "insertSlot1", "off");
  EXPECT_EQ(pairs(dsp.Take()), (Cmds{{kCh1, 0}, {kReverb1Link, 0}, {kCh1, 0}}));
  EXPECT_EQ(slot("ch1"), "off");
  EXPECT_EQ(link("reverb1"), "off");

  // An empty slot stays empty and only its entry is sent.
  insert("ch1", "insertSlot1", "off");
  EXPECT_EQ(pairs(dsp.Take()), (Cmds{{kCh1, 0}}));
}

// A slot that holds a name no effect has (written by a scene, say) is simply
// overwritten; no store key is made from that name.
TEST_F(InsertSlotTest, JunkInASlotIsReplaced) {
  data::DataKVMap["/_ch2/_input/insertSlot1"] = "chorus1";
  const size_t keys = data::DataKVMap.size();
  insert("ch2", "insertSlot1", "geq2");
  EXPECT_EQ(slot("ch2"), "geq2");
  EXPECT_EQ(link("geq2"), "/ch2/insertSlot1");
  EXPECT_EQ(data::DataKVMap.size(), keys);
  EXPECT_EQ(pairs(dsp.Take()), (Cmds{{insertEntry(1), 8}, {16842816, 2}}));
}

// The Link and the slot can disagree: only a slot that really holds the
// effect is cleared, and a Link naming no slot is cleared alone.
TEST_F(InsertSlotTest, ReleaseTrustsTheSlotNotTheLink) {
  struct Case {
    const char* link;
    Cmds expected;
  };
  const Case cases[] = {
      {"/ch1/insertSlot1", {{kReverb1Link, 0}, {kCh3, 1}, {kReverb1Link, 3}}},
      {"/ch1", {{kReverb1Link, 0}, {kCh3, 1}, {kReverb1Link, 3}}},
      {"garbage", {{kReverb1Link, 0}, {kCh3, 1}, {kReverb1Link, 3}}},
      {"/vca1/insertSlot1", {{kReverb1Link, 0}, {kCh3, 1}, {kReverb1Link, 3}}},
      {"/", {{kReverb1Link, 0}, {kCh3, 1}, {kReverb1Link, 3}}},
  };
  for (const auto& c : cases) {
    SetUp();
    given({{"ch1", "insertSlot1", "delay1"}});
    data::DataKVMap["/_reverb1/_reverb/reverbLink"] = c.link;
    const size_t keys = data::DataKVMap.size();
    insert("ch3", "insertSlot1", "reverb1");
    EXPECT_EQ(pairs(dsp.Take()), c.expected) << c.link;
    EXPECT_EQ(slot("ch1"), "delay1") << c.link;
    EXPECT_EQ(link("delay1"), "/ch1/insertSlot1") << c.link;
    EXPECT_EQ(slot("ch3"), "reverb1") << c.link;
    EXPECT_EQ(link("reverb1"), "/ch3/insertSlot1") << c.link;
    EXPECT_EQ(data::DataKVMap.size(), keys) << c.link;
  }
}

TEST_F(InsertSlotTest, RequestsNamingNoSlotOrNoEffectChangeNothing) {
  given({{"ch1", "insertSlot1", "reverb1"}});
  const auto before = data::DataKVMap;
  testsupport::LogCapture warn(logger::WarningLogger);
  const std::array<std::string, 3> requests[] = {
      {"/", "/insertSlot1", "reverb1"},
      {"", "/insertSlot1", "reverb1"},
      {"/_", "/insertSlot1", "reverb1"},
      {"/_vca1", "/insertSlot1", "reverb1"},
      {"/_ch17", "/insertSlot1", "reverb1"},
      {"/_reverb2", "/insertSlot1", "reverb1"},
      {"/_ch1", "/insertSlot2", "reverb1"},
      {"/_bus1", "/insertSlot3", "reverb1"},
      {"/_ch1", "", "reverb1"},
      {"/_ch3", "/insertSlot1", "chorus1"},
      {"/_ch1", "/insertSlot1", ""},
      {"/_ch3", "/insertSlot1", "/ch3/insertSlot1"},
  };
  for (const auto& [module, para, fx] : requests)
    fx::InsertSlot({"/client", "/app1", "/dataChange", module, "/_input", para, false, {"", fx}});
  EXPECT_EQ(data::DataKVMap, before);
  EXPECT_TRUE(dsp.Take().empty());
  EXPECT_TRUE(uiData.Take().empty());
  EXPECT_TRUE(published.Take().empty());
  EXPECT_NE(warn.Text().find("Insert refused"), std::string::npos);
}

// Every slot empty: one insert entry of 0 per module, two-slot modules by
// their slot-2 key, in module order.
TEST_F(InsertSlotTest, SyncSendsEveryModulesChain) {
  Cmds allOff;
  for (int m = 0; m < 18; ++m) allOff.push_back({insertEntry(m), 0});
  for (int m = 128; m < 136; ++m) allOff.push_back({insertEntry(m), 0});
  allOff.push_back({16713005, 0});
  ASSERT_EQ(allOff.size(), 27u);
  fx::syncFxInsert();
  EXPECT_EQ(pairs(dsp.Take()), allOff);

  given({{"ch3", "insertSlot1", "reverb1"}, {"bus2", "insertSlot1", "delay2"}, {"bus2", "insertSlot2", "geq1"}});
  fx::syncFxInsert();
  Cmds withInserts = allOff;
  withInserts[2] = {kCh3, 1};
  withInserts.insert(withInserts.begin() + 3, {kReverb1Link, 3});
  withInserts[20] = {kBus2, 7};  // bus2 after ch1-ch16, st1, st2, bus1 and the extra link
  withInserts.insert(withInserts.begin() + 21, {{kDelay2Link, 31}, {16777280, 20}});
  EXPECT_EQ(pairs(dsp.Take()), withInserts);
  EXPECT_TRUE(published.Take().empty());
}

// The UI application's notifications re-send the chains through the hook the
// feature installs; data-sync finish sends them before the master output.
TEST_F(InsertSlotTest, AudioReadyAndSyncFinishResendTheChains) {
  msg::InstallSyncFxInsert(fx::syncFxInsert);
  for (const char* para : {"/audioReady", "/syncDataFinish"}) {
    msg::UIInputParsedEventHandle({"", "/android", "/command", "/_system", "/_default", para, false, {"", ""}});
    const auto cmds = pairs(dsp.Take());
    ASSERT_GE(cmds.size(), 27u) << para;
    EXPECT_EQ(cmds.front(), std::make_pair(kCh1, 0.0)) << para;
    EXPECT_EQ(cmds[26], std::make_pair(16713005, 0.0)) << para;
    EXPECT_EQ(cmds.size(), std::string(para) == "/syncDataFinish" ? 28u : 27u) << para;
  }
  msg::InstallSyncFxInsert(nullptr);
}

}  // namespace
