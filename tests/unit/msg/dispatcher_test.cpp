/*
 * Sends parsed UI events through the dispatcher's entry point and checks what each leaves behind
 * in the store, the output queues, the surface and USB state, and the board's files. The fixture's
 * command helper splits a key into an event from app1, runs it and moves the queued results into
 * the fixture's vectors. Tests then empty those vectors with take or publishedTo, so that each
 * check sees only what came since the last. File access goes to a temporary board root, and SetUp
 * resets the process-wide state.
 */
#include "msg/dispatcher.h"

#include <gtest/gtest.h>

#include "../data/store_fixture.h"
#include "../support/log_capture.h"
#include "../support/queue_drain.h"
#include "../support/surface_state_rows.h"
#include "../support/temp_board_root.h"
#include "data/store.h"
#include "data/store_bounds.h"
#include "dsp/queues.h"
#include "mqtt/publish.h"
#include "mqttBroker/client_list.h"
#include "surface/cb_stat.h"
#include "system_state/usb_state.h"

namespace {

using testsupport::Drain;

// app1 is the sender, and app2 is there to receive the echo of its commands. The clients have no
// topic filters, which command echoes do not need but echoes of data changes do.
class DispatcherTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    testsupport::InstallSurfaceStateRows();
    // Puts the data directory in place under the board root; appRestartTimes is read from it
    // later.
    root.Write("/data/local/tmp/data/.keep", "");
    for (const auto& c : mqttBroker::SnapshotClients()) mqttBroker::RemoveClient(c.ID);
    mqttBroker::SetClientTopics("dm", {});
    mqttBroker::SetClientTopics("app1", {});
    mqttBroker::SetClientTopics("app2", {});
    surface::cbStat = {};
    system_state::SetUsbMounted(false);
    drainAll();
  }
  void TearDown() override { drainAll(); }
  void drainAll() {
    Drain(dsp::ChanWriteUiCmd);
    Drain(dsp::ChanWriteDspCmd);
    Drain(dsp::ChanWriteUiData);
    Drain(mqtt::ChanPublish);
  }
  // A command from app1, optionally asking for a reply on r1.
  void command(const std::string& key, const std::string& value, bool reply = false) {
    const auto seg = [&](size_t from, size_t to) { return key.substr(from, to - from); };
    // The segments keep their leading slash: "/_foo/_bar/baz" has a = 5 and b = 10 and splits into
    // "/_foo", "/_bar" and "/baz".
    const size_t a = key.find('/', 1), b = key.find('/', a + 1);
    msg::UiEventParsed e{
        "/client", "/app1", "/command", seg(0, a), seg(a, b), seg(b, key.size()), reply, {reply ? "r1" : "", value}};
    msg::UIInputParsedEventHandle(e);
    collect();
  }
  // The queues hold ten records: move what a command produced out of them.
  void collect() {
    // Results are added to what is already held, so they pile up over several commands until
    // taken. ChanWriteUiData is not collected; a test that needs it drains it itself.
    for (auto& c : Drain(dsp::ChanWriteUiCmd)) uiCmds.push_back(std::move(c));
    for (auto& c : Drain(dsp::ChanWriteDspCmd)) dspCmds.push_back(c);
    for (auto& p : Drain(mqtt::ChanPublish)) published.push_back(std::move(p));
  }
  template <class T>
  static std::vector<T> take(std::vector<T>& v) {
    // Leaves the vector empty, so a second call returns only newer records.
    return std::exchange(v, {});
  }
  std::vector<std::string> publishedTo(const std::string& topic) {
    std::vector<std::string> payloads;
    // This discards messages for other topics too, so a second call for another topic after the
    // same command finds nothing.
    for (const auto& p : take(published))
      if (p.topic == topic) payloads.push_back(p.payload);
    return payloads;
  }

  std::vector<dsp::UiCommandCmd> uiCmds;
  std::vector<dsp::DspCmd> dspCmds;
  std::vector<mqtt::Publication> published;

  testsupport::TempBoardRoot root;
};

TEST_F(DispatcherTest, UnknownCommandIsStoredForwardedAndEchoed) {
  command("/_foo/_bar/baz", "7");
  EXPECT_EQ(data::DataKVMap.at("/_foo/_bar/baz"), "7");
  auto forwarded = take(uiCmds);
  ASSERT_EQ(forwarded.size(), 1u);
  // Forwarded names lose their prefix: "/app1" becomes "app1" and "/_foo" becomes "foo". The echo
  // further down keeps the full form in its topic.
  EXPECT_EQ(forwarded[0].Client, "app1");
  EXPECT_EQ(forwarded[0].Module, "foo");
  EXPECT_EQ(forwarded[0].Submodule, "bar");
  EXPECT_EQ(forwarded[0].Para, "baz");
  EXPECT_EQ(forwarded[0].Value, "7");
  auto echo = take(published);
  ASSERT_EQ(echo.size(), 1u);
  EXPECT_EQ(echo[0].topic, "/dm/app2/command/_foo/_bar/baz");
  EXPECT_EQ(echo[0].payload, R"({"Value":"7"})");
}

// A value beyond its bound goes nowhere: not into the store, not to the
// DSP, the UI application or any app.
TEST_F(DispatcherTest, ValuesLongerThanTheirBoundAreRefusedWhole) {
  struct Case {
    const char* type;
    const char* key;
    size_t length;
    bool taken;
  } cases[] = {
      {"/dataChange", "/_ch1/_ui/name", data::kMaxStoredValueBytes, true},
      {"/dataChange", "/_ch1/_ui/name", data::kMaxStoredValueBytes + 1, false},
      {"/command", "/_foo/_bar/baz", msg::kMaxCommandValueBytes, true},
      {"/command", "/_foo/_bar/qux", msg::kMaxCommandValueBytes + 1, false},
  };
  for (const auto& c : cases) {
    const std::string key = c.key;
    const size_t a = key.find('/', 1), b = key.find('/', a + 1);
    msg::UIInputParsedEventHandle({"/client",
                                   "/app1",
                                   c.type,
                                   key.substr(0, a),
                                   key.substr(a, b - a),
                                   key.substr(b),
                                   false,
                                   {"", std::string(c.length, 'v')}});
    collect();
    // The second row uses the key that the first one filled, so finding the key proves nothing;
    // only the length tells whether this row's value was stored.
    const bool stored = data::DataKVMap.contains(key) && data::DataKVMap.at(key).size() == c.length;
    // Commands have their own bound. One within it but longer than the store's bound is still sent
    // on, only not stored.
    EXPECT_EQ(stored, c.taken && c.length <= data::kMaxStoredValueBytes) << c.type << " " << c.length;
    // A data change shows up in the UI data queue and a command in the other two, so their sum
    // tells whether anything left at all.
    const size_t sent = take(uiCmds).size() + take(published).size() + Drain(dsp::ChanWriteUiData).size();
    EXPECT_EQ(sent > 0, c.taken) << c.type << " " << c.length;
  }
}

TEST_F(DispatcherTest, RecorderCommandsAreNotForwardedByTheCommonStep) {
  command("/_recorder/_transport/stop", "");
  EXPECT_TRUE(take(uiCmds).empty());
  // The echo to app2 still goes out; only the forwarding to the UI application is skipped.
  EXPECT_EQ(take(published).size(), 1u);
}

TEST_F(DispatcherTest, ShortNamesAreRefused) {
  // A name must be long enough for its prefix to be cut off. The empty client fails first, then
  // the bare "/" as module.
  msg::UiEventParsed e{"/client", "", "/command", "/_x", "/_y", "/z", false, {"", "1"}};
  EXPECT_FALSE(msg::WriteUiCommandFromUIEvent(e));
  e.Client = "/a";
  e.Module = "/";
  EXPECT_FALSE(msg::WriteUiCommandFromUIEvent(e));
  msg::UIInputParsedEventHandle(e);  // must not crash
  collect();
  EXPECT_TRUE(take(uiCmds).empty());
}

TEST_F(DispatcherTest, SystemDefaultRows) {
  command("/_system/_default/dspVer", "1.0.3");
  EXPECT_EQ(data::DataKVMap.at("/_system/_default/dspVer"), "DSPFW:     V1.0.3");

  // The pin starts at 0 so that the 1 written for "44" is visible. "96" is not a rate this row
  // acts on and leaves the pin at 1, and "48" brings it back to 0.
  root.Write("/sys/devices/platform/gpio_sw.7/gpio_sw/PE12/data", "0");
  command("/_system/_default/sampleRate", "44");
  EXPECT_EQ(root.Read("/sys/devices/platform/gpio_sw.7/gpio_sw/PE12/data"), "1");
  command("/_system/_default/sampleRate", "96");
  EXPECT_EQ(root.Read("/sys/devices/platform/gpio_sw.7/gpio_sw/PE12/data"), "1");
  command("/_system/_default/sampleRate", "48");
  EXPECT_EQ(root.Read("/sys/devices/platform/gpio_sw.7/gpio_sw/PE12/data"), "0");

  // Stands in for the shell and logs its arguments one directory above itself, so the test sees
  // which script would run without running it. Key code 3 must start nothing.
  root.WriteProgram("sh", "echo \"$@\" >> \"$(dirname \"$0\")/../sh.log\"");
  command("/_system/_default/keyCode", "3");
  EXPECT_FALSE(root.Exists("/sh.log"));
  command("/_system/_default/keyCode", "4");
  // The board's script, under the board root, never the host's path.
  EXPECT_EQ(root.Read("/sh.log"), root.Path("/data/local/tmp/back.sh") + "\n");

  command("/_system/_default/shutdown", "");
  // Shutdown writes the store to the autoSave file, so the version text stored by the first
  // command has to be in it.
  EXPECT_NE(root.Read("/data/local/tmp/autoSave").find(R"("/_system/_default/dspVer":"DSPFW:     V1.0.3")"),
            std::string::npos);

  // Drops DSP commands left by the rows above, so that the one counted next comes from uiReady.
  take(dspCmds);
  command("/_system/_default/uiReady", "");
  auto dsp = take(dspCmds);
  ASSERT_EQ(dsp.size(), 1u);
  EXPECT_EQ(dsp[0].Par, 17956868);
  EXPECT_EQ(data::DataKVMap.at("/_system/_default/appRestartTimes"), root.Read("/data/local/tmp/data/appRestartTimes"));
}

TEST_F(DispatcherTest, RepliesOnlyWhenAskedFor) {
  command("/_system/_default/getUsbMassStorageStat", "", false);
  EXPECT_TRUE(publishedTo("/dm/app1/response/r1").empty());
  command("/_system/_default/getUsbMassStorageStat", "", true);
  // The answer is "false" because SetUp marks the USB storage as not mounted.
  EXPECT_EQ(publishedTo("/dm/app1/response/r1"), std::vector<std::string>{"false"});
}

TEST_F(DispatcherTest, UsbNotices) {
  command("/_system/_ui/usb", "mounted");
  EXPECT_TRUE(system_state::UsbMounted());
  // The mount state is held twice, as a flag and as text in the store, and one notice must update
  // both.
  EXPECT_EQ(data::DataKVMap.at("/_system/_default/usbMassStorageStat"), "true");
  auto queued = take(uiCmds);
  ASSERT_EQ(queued.size(), 2u);  // the forwarded command, then the USB-present record
  EXPECT_EQ(queued[1].Para, "usbMassStorageStat");
  EXPECT_EQ(queued[1].Value, "true");
  take(published);

  command("/_system/_ui/usb", "removed");
  EXPECT_FALSE(system_state::UsbMounted());
  queued = take(uiCmds);
  ASSERT_EQ(queued.size(), 2u);  // the recorder reset follows the player's and recorder's stop (media rows)
  EXPECT_EQ(queued[1].Value, "false");
}

TEST_F(DispatcherTest, EncoderBindingAndUserSlots) {
  // The Tiny form of a UI key is resolved to its stored key before binding. An unknown key clears
  // the binding instead of keeping the old one.
  command("/_system/_ui/encoderBind", "/_ch2/_outputTiny/fader");
  EXPECT_EQ(surface::cbStat.EncBind, "/_ch2/_output/fader");
  command("/_system/_ui/encoderBind", "/_nope/_x/y");
  EXPECT_EQ(surface::cbStat.EncBind, "");
  // Binds again because the unknown key left nothing for the unbind to clear.
  command("/_system/_ui/encoderBind", "/_ch2/_outputTiny/fader");
  command("/_system/_ui/encoderUnBind", "");
  EXPECT_EQ(surface::cbStat.EncBind, "");

  // Slots count from 1 and the array from 0, so slot3 lands in UserMod[2]. An empty name gives -1
  // and an unknown one 0.
  command("/_system/_user/slot3", "bus2");
  EXPECT_EQ(surface::cbStat.UserMod[2], 25);
  command("/_system/_user/slot16", "");
  EXPECT_EQ(surface::cbStat.UserMod[15], -1);
  command("/_system/_user/slot4", "nothing");
  EXPECT_EQ(surface::cbStat.UserMod[3], 0);
  // A slot number past 16 or missing must be ignored. The set command counts from 0 instead, so
  // idx15 is its last slot, and idx16 and the malformed "/x" are dropped.
  command("/_system/_user/slot17", "ch1");
  command("/_system/_user/slot", "ch1");
  command("/_system/_user/set", "/idx0/ch7");
  command("/_system/_user/set", "/idx15/st1");
  command("/_system/_user/set", "/idx16/ch1");
  command("/_system/_user/set", "/x");
  take(published);
  command("/_system/_user/get", "", true);
  auto reply = publishedTo("/dm/app1/response/r1");
  ASSERT_EQ(reply.size(), 1u);
  // Each slot contributes a slash and its name, an empty slot only the slash, so ch7 opens the
  // text and st1 ends it.
  EXPECT_EQ(reply[0], R"({"ResponseTopic":"r1","Value":"/ch7///////////////st1"})");
  // These two entries are idx0 and idx15, kept from index 32 on. SetUp resets cbStat but not
  // cbComp, so they are cleared here.
  surface::cbComp.modName[32] = surface::cbComp.modName[47] = "";
}

TEST_F(DispatcherTest, RouteCommands) {
  command("/_routing/_input/ch1", "in5");
  auto dsp = take(dspCmds);
  ASSERT_EQ(dsp.size(), 1u);
  EXPECT_EQ(dsp[0].Par, 17825856);
  EXPECT_EQ(dsp[0].Value, 5);
  // An unknown source or channel makes no DSP command, yet the command itself is still forwarded.
  command("/_routing/_input/ch1", "nowhere");
  command("/_routing/_input/ch99", "in5");
  EXPECT_TRUE(take(dspCmds).empty());
  EXPECT_EQ(take(uiCmds).size(), 3u);  // all three were forwarded
}

TEST_F(DispatcherTest, DataChangeOfUnknownUiKeyChangesNothing) {
  const size_t before = data::DataKVMap.size();
  msg::UIInputParsedEventHandle({"/client", "/app1", "/dataChange", "/_ch1", "/_nope", "/x", false, {"", "1"}});
  EXPECT_EQ(data::DataKVMap.size(), before);
  // The failed lookup must not end up as a record under an empty key.
  EXPECT_FALSE(data::DataKVMap.count(""));
}

// An insert-slot change goes to the insert chain, not the store; the steps
// after the record still run, and only events from elsewhere are offered to
// the surface.
TEST_F(DispatcherTest, InsertSlotChangeMakesNoRecordButRunsTheLaterSteps) {
  testsupport::LogCapture debug(logger::DebugLogger);
  const std::string slotKey = "/_ch1/_input/insertSlot1";
  const std::string before = data::DataKVMap.at(slotKey);
  // The sender is /cb, the surface itself, so the step that offers events to the surface has to be
  // passed over.
  msg::UIInputParsedEventHandle(
      {"/client", "/cb", "/dataChange", "/_ch1", "/_input", "/insertSlot1", false, {"", "3"}});
  collect();
  EXPECT_EQ(data::DataKVMap.at(slotKey), before);
  EXPECT_TRUE(take(dspCmds).empty());
  EXPECT_TRUE(take(uiCmds).empty());
  EXPECT_TRUE(take(published).empty());
  EXPECT_NE(debug.Text().find("Event parsed"), std::string::npos);
  // Has to be checked before the next event, because the capture keeps growing and app1's change
  // does log this text.
  EXPECT_EQ(debug.Text().find("Not cb UI event"), std::string::npos);

  msg::UIInputParsedEventHandle({"/client", "/app1", "/dataChange", "/_ch1", "/_input", "/mute", false, {"", "1"}});
  collect();
  EXPECT_EQ(data::DataKVMap.at("/_ch1/_input/mute"), "1");
  EXPECT_EQ(take(dspCmds).size(), 1u);
  const std::string text = debug.Text();
  EXPECT_NE(text.find("Not cb UI event convert to control board out event"), std::string::npos);
}

}  // namespace
