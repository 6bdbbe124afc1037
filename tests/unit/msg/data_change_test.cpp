/*
 * Follows one changed value to the places it must reach: the store, the UI application's queue,
 * the DSP queue and the MQTT clients whose filters match. Tests register clients with their topic
 * filters, hand in a change, then drain the queues to see what was sent. Echoes of commands and
 * the rewriting of outgoing messages are checked the same way. Queues and client list are shared
 * by the whole process, so the fixture empties them before each test.
 */
#include <gtest/gtest.h>

#include "../data/store_fixture.h"
#include "../support/queue_drain.h"
#include "dsp/queues.h"
#include "mqtt/publish.h"
#include "mqttBroker/client_list.h"
#include "msg/data_change.h"
#include "msg/ui_output.h"

namespace {

using testsupport::Drain;

// Clients that a test registers stay listed until the next SetUp, because TearDown drains only the
// queues.
class DataChangeTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    drainAll();
    for (const auto& c : mqttBroker::SnapshotClients()) mqttBroker::RemoveClient(c.ID);
  }
  void TearDown() override { drainAll(); }
  void drainAll() {
    Drain(dsp::ChanWriteUiData);
    Drain(dsp::ChanWriteDspCmd);
    Drain(mqtt::ChanPublish);
  }
};

TEST_F(DataChangeTest, DspCommandsFromValues) {
  struct Case {
    const char* key;
    const char* value;
    int par;
    double dspValue;
  };
  // Faders at -76 or below are sent as -100, while -75.9 passes unchanged. Text that is no number
  // becomes 0. The shelf switches differ: "1" gives 1 for the low shelf but 2 for the high one,
  // and other values here give 0. Channel 2 adds 65536 to the parameter number.
  const Case cases[] = {
      {"/_ch1/_output/fader", "-76", 1324, -100},
      {"/_ch1/_output/fader", "-80", 1324, -100},
      {"/_ch1/_output/fader", "-75.9", 1324, -75.9},
      {"/_ch1/_output/fader", "loud", 1324, 0},
      {"/_ch2/_peq/lowShelfType", "1", 65536 + 108, 1},
      {"/_ch2/_peq/highShelfType", "1", 65536 + 85, 2},
      {"/_ch2/_peq/lowShelfType", "yes", 65536 + 108, 0},
      {"/_ch2/_peq/highShelfType", "2", 65536 + 85, 0},
      {"/_ch1/_input/mute", "1", 2, 1},
      {"/_ch1/_input/mute", "abc", 2, 0},
      {"/_ch1/_input/hpfFreq", "+120.5", 17, 120.5},
      {"/_ch1/_input/48v", "1", -1, 1},  // no DSP number: the writer drops it
  };
  for (const auto& c : cases) {
    auto cmds = msg::genDspCmdFromDataChange({"/app1", false, c.key, c.key, c.value});
    ASSERT_EQ(cmds.size(), 1u) << c.key << " " << c.value;
    EXPECT_EQ(cmds[0].Par, c.par) << c.key;
    EXPECT_DOUBLE_EQ(cmds[0].Value, c.dspValue) << c.key << " " << c.value;
  }
  // These keys yield no command at all, unlike 48v above, which yields one with Par -1.
  for (const char* key : {"/_reverb1/_reverb/reverbLink", "/_ch1/_input/insertSlot1", "/_bus2/_input/insertSlot2",
                          "/_system/_default/bright"})
    EXPECT_TRUE(msg::genDspCmdFromDataChange({"/app1", false, key, key, "1"}).empty()) << key;
}

TEST_F(DataChangeTest, StoresAndTellsUiApplicationAndDsp) {
  // The event names the key as the UI knows it and then the key it is stored under. Both UI forms
  // of the stored key are told, and each record repeats the key that was moved in Uikey.
  msg::DataChangeEventHandle({"/app1", false, "/_ch1/_inputTiny/mute", "/_ch1/_input/mute", "1"});
  EXPECT_EQ(data::DataKVMap.at("/_ch1/_input/mute"), "1");
  auto ui = Drain(dsp::ChanWriteUiData);
  ASSERT_EQ(ui.size(), 2u);
  EXPECT_EQ(ui[0].Submodule, "/_input");
  EXPECT_EQ(ui[1].Submodule, "/_inputTiny");
  for (const auto& u : ui) {
    EXPECT_EQ(u.Client, "/app1");
    EXPECT_EQ(u.Uikey, "/_ch1/_inputTiny/mute");
    EXPECT_EQ(u.Module, "/_ch1");
    EXPECT_EQ(u.Para, "/mute");
    EXPECT_EQ(u.Value, "1");
    EXPECT_EQ(u.Ghost, 0);
  }
  auto dspCmds = Drain(dsp::ChanWriteDspCmd);
  ASSERT_EQ(dspCmds.size(), 1u);
  EXPECT_EQ(dspCmds[0].Par, 2);

  // A key without UI keys or DSP number is only stored.
  msg::DataChangeEventHandle({"/app1", false, "/_system/_default/bright", "/_system/_default/bright", "7"});
  EXPECT_EQ(data::DataKVMap.at("/_system/_default/bright"), "7");
  EXPECT_TRUE(Drain(dsp::ChanWriteUiData).empty());
  EXPECT_TRUE(Drain(dsp::ChanWriteDspCmd).empty());

  // A stored key of "NULL" stands for no mapping: the change is dropped even though its UI key
  // names an existing record, so the value stays "1".
  msg::DataChangeEventHandle({"/app1", false, "/_ch1/_input/mute", "NULL", "0"});
  EXPECT_EQ(data::DataKVMap.at("/_ch1/_input/mute"), "1");
}

// Draining empties the queue, so each call returns only what was published since the last one. The
// payload check means that callers must send the value "1".
std::vector<std::string> publishedTopics() {
  std::vector<std::string> topics;
  for (const auto& p : Drain(mqtt::ChanPublish)) {
    EXPECT_EQ(p.payload, R"({"Value":"1"})");
    topics.push_back(p.topic);
  }
  return topics;
}

// With the flag false app1 gets no echo of its own change, and with it true it does. app3 listens
// to another channel, and dm's filter covers only topics under /client.
TEST_F(DataChangeTest, EchoSkipsOriginatorAndTinyKeys) {
  mqttBroker::SetClientTopics("dm", {"/client/+/dataChange/+/+/+"});
  mqttBroker::SetClientTopics("app1", {"/dm/app1/dataChange/_ch1/_input/+"});
  mqttBroker::SetClientTopics("app2", {"/dm/app2/dataChange/_ch1/_input/+", "/dm/app2/command/+/+/+"});
  mqttBroker::SetClientTopics("app3", {"/dm/app3/dataChange/_ch2/+/+"});

  msg::DataChangeEventHandle({"/app1", false, "/_ch1/_input/mute", "/_ch1/_input/mute", "1"});
  EXPECT_EQ(publishedTopics(), std::vector<std::string>{"/dm/app2/dataChange/_ch1/_input/mute"});

  msg::DataChangeEventHandle({"/app1", true, "/_ch1/_input/mute", "/_ch1/_input/mute", "1"});
  EXPECT_EQ(publishedTopics(),
            (std::vector<std::string>{"/dm/app1/dataChange/_ch1/_input/mute", "/dm/app2/dataChange/_ch1/_input/mute"}));

  // From the surface nothing counts as the originating key.
  mqttBroker::SetClientTopics("cb", {"/dm/cb/dataChange/+/+/+"});
  // cb's filter would also match the _inputTiny form of the key, yet just the stored _input form
  // is published.
  msg::DataChangeEventHandle({"/cb", false, "/_ch1/_input/mute", "/_ch1/_input/mute", "1"});
  EXPECT_EQ(publishedTopics(),
            (std::vector<std::string>{"/dm/app1/dataChange/_ch1/_input/mute", "/dm/app2/dataChange/_ch1/_input/mute",
                                      "/dm/cb/dataChange/_ch1/_input/mute"}));
  drainAll();
}

TEST_F(DataChangeTest, FaderEchoUsesOutputKeyOnly) {
  mqttBroker::SetClientTopics("app2", {"/dm/app2/dataChange/+/+/+", "/dm/app2/dataChange/_ch1/_output/fader"});
  // The change arrives under the send key, which app2's wide filter would accept as well; only the
  // stored output key may be echoed.
  msg::DataChangeEventHandle({"/app1", false, "/_ch1/_send/sendLRGain", "/_ch1/_output/fader", "1"});
  // Two matching filters: the message goes twice.
  EXPECT_EQ(publishedTopics(), (std::vector<std::string>{"/dm/app2/dataChange/_ch1/_output/fader",
                                                         "/dm/app2/dataChange/_ch1/_output/fader"}));
}

// Unlike data changes, command echoes ignore the filters: app2 is told although it listens only to
// "/x". The sender and dm are left out.
TEST_F(DataChangeTest, CommandEchoGoesToEveryOtherClient) {
  mqttBroker::SetClientTopics("dm", {});
  mqttBroker::SetClientTopics("app1", {});
  mqttBroker::SetClientTopics("app2", {"/x"});
  msg::UiEventParsed e{"/client", "/app1", "/command", "/_system", "/_scene", "/load", false, {"", "1"}};
  msg::pubCommandMsg(e);
  EXPECT_EQ(publishedTopics(), std::vector<std::string>{"/dm/app2/command/_system/_scene/load"});
  // Without a sender nobody is told, not even the clients that would otherwise get the echo.
  e.Client = "";
  msg::pubCommandMsg(e);
  EXPECT_TRUE(Drain(mqtt::ChanPublish).empty());
}

TEST_F(DataChangeTest, OutputRules) {
  msg::InstallCurrentMusicID([] { return int64_t{3}; });
  // The current music ID is put in front of the time after a slash: ID 3 and 12.5 give "/312.5".
  // The empty music list that follows is not published, which leaves one message.
  msg::UiOutputEventHandle({"/command", "/dm/app1/command/_recorder/_transport/timeSync", "", R"({"Value":"12.5"})"});
  msg::UiOutputEventHandle({"/command", "/dm/app1/command/_recorder/_music/musicList", "", "[]"});
  auto sent = Drain(mqtt::ChanPublish);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].payload, R"({"Value":"/312.5"})");
  // The installed function outlives the test, so it is taken out again for those that follow.
  msg::InstallCurrentMusicID(nullptr);
}

}  // namespace
