// The surface logic on a store built from the tables: layers, work modes,
// surface events to UI events and UI changes back to the surface.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>

#include "../data/store_fixture.h"
#include "../support/queue_drain.h"
#include "cb/bit_map.h"
#include "cb/cb_data.h"
#include "data/fader_law.h"
#include "data/store.h"
#include "dsp/queues.h"
#include "mqtt/publish.h"
#include "mqttBroker/client_list.h"
#include "surface/cb_events.h"
#include "surface/cb_input.h"
#include "surface/cb_stat.h"
#include "surface/surface_state.h"
#include "surface/ui_to_cb.h"

namespace {

using surface::cbStat;
using surface::ControlBoardEvent;

// The queues, cb::Data and cbStat are process-wide, so every test starts and ends by clearing
// them. CBStatInit must follow StoreTest::SetUp because it reads the store, and the last drain()
// removes what setup queued. Tests start in layer 0, with ch1 on strip 1.
class SurfaceTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    data::InitFaderLaw();
    for (const auto& c : mqttBroker::SnapshotClients()) mqttBroker::RemoveClient(c.ID);
    cb::ResetData();
    cbStat = {};
    surface::CBStatInit(true);
    drain();
  }
  void TearDown() override {
    drain();
    cbStat = {};
    cb::ResetData();
  }
  static void drain() {
    testsupport::Drain(dsp::ChanWriteUiCmd);
    testsupport::Drain(dsp::ChanWriteDspCmd);
    testsupport::Drain(dsp::ChanWriteUiData);
    testsupport::Drain(mqtt::ChanPublish);
  }
  static int led(const std::string& name) { return cb::Data.Leds[cb::BitMapIndex(name)].Stat.load(); }
  static int fader(int f) { return cb::Data.Faders[f].Value.load(); }
  // Clears LayerSwitchMask first, as layer buttons can be ignored while it is set. An empty topic
  // in the result means that the press was refused.
  static std::pair<std::string, std::string> press(const std::string& button, int value = 1) {
    cb::LayerSwitchMask = 0;
    const msg::UiEvent ui = surface::CBEventToUiEvent({false, "cb", "Btn", cb::BitMapIndex(button), value});
    drain();
    return {ui.Topic, ui.Payload};
  }
  static std::pair<std::string, std::string> move(int f, int position, const std::string& sender = "cb") {
    const msg::UiEvent ui = surface::CBEventToUiEvent({false, sender, "Fader", f, position});
    drain();
    return {ui.Topic, ui.Payload};
  }
  static void layer(int id) {
    surface::CBSwitchLayer(id, true, true, false);
    drain();
  }
  // Each name part keeps its leading slash, as in "/_ch3", "/_output", "/mute".
  static msg::UiEventParsed change(const std::string& module, const std::string& sub, const std::string& para,
                                   const std::string& value, const std::string& type = "/dataChange") {
    msg::UiEventParsed e;
    e.Role = "/client";
    e.Client = "/app1";
    e.EventType = type;
    e.Module = module;
    e.Submodule = sub;
    e.Para = para;
    e.Payload.Value = value;
    return e;
  }
};

TEST_F(SurfaceTest, MeterTablesAtTheirEdges) {
  // Neighbouring levels lie on both sides of a step: from 14 to 15 the strip meter goes from one
  // lit bit to two, from 47 to 48 from four to five. The strip is full with 8 bits at 69, the
  // master with 16 bits at 71.
  const struct {
    int level;
    uint16_t strip, master;
  } cases[] = {{0, 0, 0},          {1, 0x1, 0x1},      {5, 0x1, 0x1},     {6, 0x1, 0x3},
               {14, 0x1, 0x7},     {15, 0x3, 0x7},     {47, 0x0F, 0xFF},  {48, 0x1F, 0x1FF},
               {68, 0x7F, 0x7FFF}, {69, 0xFF, 0x7FFF}, {71, 0xFF, 0xFFFF}};
  for (const auto& c : cases) {
    EXPECT_EQ(surface::hwtab3[c.level], c.strip) << c.level;
    EXPECT_EQ(surface::hwtab2[c.level], c.master) << c.level;
  }
}

TEST_F(SurfaceTest, LayerSwitchDrawsLedsAndFaders) {
  // Bus 2 is strip 2 of layer 3: fader 1, counted from 0, and /mute/2. The values must be stored
  // before the switch, which draws from the store.
  data::DataKVMap["/_bus2/_output/fader"] = "0";
  data::DataKVMap["/_bus2/_output/mute"] = "1";
  surface::CBSwitchLayer(3, false, false, false);
  drain();
  for (const char* name : {"/in1", "/in2", "/dca", "/user1", "/user2", "/sel/9", "/send"})
    EXPECT_EQ(led(name), cb::kLedOff) << name;
  EXPECT_EQ(led("/bus"), cb::kLedOn);
  EXPECT_EQ(cbStat.WorkMode, "normal");
  EXPECT_EQ(fader(1), 755);  // 0 dB
  EXPECT_EQ(led("/mute/2"), cb::kLedOn);

  // The layer already shown, no flags: nothing is redrawn.
  cb::SetData("/led", cb::BitMapIndex("/bus"), cb::kLedOff);
  surface::CBSwitchLayer(3, false, false, false);
  EXPECT_EQ(led("/bus"), cb::kLedOff);
}

TEST_F(SurfaceTest, EmptyUserSlotShowsNothingAndIgnoresPresses) {
  data::DataKVMap["/_ch3/_output/mute"] = "1";
  // -1 marks an empty slot; other values are module indexes from 0, so 2 is ch3.
  cbStat.UserMod.fill(-1);
  cbStat.UserMod[0] = 2;  // slot 1 shows channel 3
  cbStat.UserMod[3] = 2;  // and so does slot 4
  layer(4);
  EXPECT_EQ(led("/mute/1"), cb::kLedOn);
  EXPECT_EQ(led("/mute/4"), cb::kLedOn);
  EXPECT_EQ(led("/mute/2"), cb::kLedOff);
  EXPECT_EQ(fader(1), 0);
  EXPECT_EQ(press("/mute/2").first, "");
  EXPECT_EQ(move(1, 500).first, "");
  // A press on one strip of a module shown twice lights both.
  EXPECT_EQ(press("/mute/1"), std::make_pair(std::string("/client/cb/dataChange/_ch3/_output/mute"), std::string("0")));
  EXPECT_EQ(led("/mute/4"), cb::kLedOff);
}

TEST_F(SurfaceTest, ButtonsInNormalMode) {
  // Layer 1 starts at ch9, so strip 3 is ch11.
  layer(1);
  EXPECT_EQ(press("/mute/3"),
            std::make_pair(std::string("/client/cb/dataChange/_ch11/_output/mute"), std::string("1")));
  EXPECT_EQ(led("/mute/3"), cb::kLedOn);
  // Forced on while muted stays muted.
  EXPECT_EQ(press("/mute/3", surface::kForceOn).second, "1");
  // kForceOn sets the mute where a plain 1 would toggle it to 0.
  EXPECT_EQ(cbStat.MuteStat[10], 1);
  layer(2);
  EXPECT_EQ(press("/solo/3").first, "");  // VCA 1 has no solo
  EXPECT_EQ(press("/solo/1").first, "/client/cb/dataChange/_st1/_output/solo");
  cbStat.SelMod = -1;
  EXPECT_EQ(press("/copy").first, "");
  EXPECT_EQ(press("/sel/9"),
            std::make_pair(std::string("/client/cb/command/_system/_ui/switchLayer"), std::string("meterMaster")));
  EXPECT_EQ(cbStat.LayerID, 6);
  EXPECT_EQ(cbStat.SelMod, 0);
  EXPECT_EQ(press("/sel/3").first, "");  // strip buttons do nothing in the meter layer
  EXPECT_EQ(press("/in2").second, "in2");
  EXPECT_EQ(cbStat.LayerID, 1);
  // press() would clear the mask, so this event is passed in directly. While the mask is 2, /in1
  // must not leave layer 1.
  cb::LayerSwitchMask = 2;
  const msg::UiEvent guarded = surface::CBEventToUiEvent({false, "cb", "Btn", cb::BitMapIndex("/in1"), 1});
  EXPECT_EQ(guarded.Topic, "");
  EXPECT_EQ(cbStat.LayerID, 1);
}

TEST_F(SurfaceTest, LinkedChannelFollowsMute) {
  // SetUp has already run CBStatInit, so it must run again to take this flag into ChLinkMod, where
  // entry 10 (ch11) then points to 11 (ch12).
  data::DataKVMap["/_ch11/_output/link"] = "1";
  surface::CBStatInit(true);
  layer(1);
  EXPECT_EQ(cbStat.ChLinkMod[10], 11);
  press("/mute/3");
  // The partner shows the mute at once; its change itself comes from the
  // dispatcher's link mirroring of ch11's change.
  EXPECT_EQ(cbStat.MuteStat[11], 1);
  EXPECT_EQ(led("/mute/4"), cb::kLedOn);
  // A surface fader move drives the partner's motor, not its own.
  cb::SetData("/fader", 2, 0);
  // Position and send state start at 0, so a change found below comes from the move. Fader 2 is
  // ch11, fader 3 its partner ch12.
  cb::Data.Faders[2].Stat = 0;
  move(2, 600);
  EXPECT_EQ(cb::Data.Faders[2].Stat.load(), 0);
  EXPECT_EQ(fader(3), 600);
}

TEST_F(SurfaceTest, FadersByWorkMode) {
  auto [topic, payload] = move(0, 2000);  // beyond the travel: clamped
  EXPECT_EQ(topic, "/client/cb/dataChange/_ch1/_output/fader");
  EXPECT_EQ(payload, fmt::format("{:.4f}", static_cast<float>(data::FaderToDb[1023])));
  EXPECT_EQ(move(8, -5).second, fmt::format("{:.4f}", static_cast<float>(data::FaderToDb[0])));

  cbStat.SelMod = 30;  // a bus: send mode refuses
  cbStat.WorkMode = "send";
  EXPECT_EQ(move(0, 500).first, "");
  // Index 2 is ch3. Its send to bus 4 is on fader 3, counted from 0, and fader 8 holds the send to
  // LR.
  cbStat.SelMod = 2;
  EXPECT_EQ(move(3, 500).first, "/client/cb/dataChange/_ch3/_send/sendBus4Gain");
  EXPECT_EQ(move(8, 500).first, "/client/cb/dataChange/_ch3/_send/sendLRGain");
  cbStat.WorkMode = "bus";  // a channel selected: bus mode refuses
  EXPECT_EQ(move(0, 500).first, "");
  // Bus 1 is module 24, so 25 is bus 2. Bus layer 2 has stereo 1 and 2 on faders 0 and 1; fader 2
  // has no target.
  cbStat.SelMod = 25;
  cbStat.BusLayerID = 2;
  EXPECT_EQ(move(1, 500).first, "/client/cb/dataChange/_st2/_send/sendBus2Gain");
  EXPECT_EQ(move(2, 500).first, "");

  // A GEQ page holds eight bands, so page 4 starts at band 3 * 8 + 1 = 25 and its last fader would
  // be band 32. Position 0 is -18 dB, 500 is 0 dB and 1000 is 18 dB.
  cbStat.GeqBindID = 4;
  surface::setCBWorkMode("geq");
  EXPECT_EQ(move(0, 1000),
            std::make_pair(std::string("/client/cb/dataChange/_geq1/_geq/geqGain25"), std::string("18.0000")));
  EXPECT_EQ(move(1, 0).second, "-18.0000");
  EXPECT_EQ(move(7, 0).first, "");  // band 32 does not exist
}

TEST_F(SurfaceTest, WorkModesDrawTheirStrips) {
  data::DataKVMap["/_geq1/_geq/geqGain1"] = "18";
  data::DataKVMap["/_geq1/_geq/geqGain2"] = "-18";
  data::DataKVMap["/_geq1/_geq/geqGain3"] = "0";
  cbStat.GeqBindID = 1;
  surface::setCBWorkMode("geq");
  EXPECT_EQ(fader(0), 1000);
  EXPECT_EQ(fader(1), 0);
  EXPECT_EQ(fader(2), 500);
  cbStat.GeqBindID = 4;
  cb::SetData("/fader", 7, 321);
  surface::setCBWorkMode("geq");
  EXPECT_EQ(fader(7), 321);  // band 32: left where it is

  data::DataKVMap["/_st1/_send/sendBus5"] = "1";
  // Module 28 is bus 5, counted from 24 for bus 1. In bus mode a mute LED is lit when the strip's
  // module sends to that bus.
  cbStat.SelMod = 28;
  cbStat.BusLayerID = 2;
  surface::setCBWorkMode("bus");
  EXPECT_EQ(led("/mute/1"), cb::kLedOn);  // stereo 1 sends to bus 5
  EXPECT_EQ(led("/dca"), cb::kLedOn);
  EXPECT_EQ(led("/send"), cb::kLedOn);
  // Strips without a source are drawn empty: fader 7 still held 321 and must now be 0.
  for (int i = 2; i < 8; ++i) {
    EXPECT_EQ(fader(i), 0);
    EXPECT_EQ(led("/mute/" + std::to_string(i + 1)), cb::kLedOff);
  }
  cbStat.SelMod = 24;
  surface::setCBWorkMode("bus");
  EXPECT_EQ(led("/mute/1"), cb::kLedOff);  // but not to bus 1
  surface::setCBWorkMode("normal");
  drain();
  EXPECT_EQ(cbStat.WorkMode, "normal");
  EXPECT_EQ(led("/send"), cb::kLedOff);
}

TEST_F(SurfaceTest, EncoderStepsLinearAndLogarithmic) {
  // EncBind names the parameter that the encoders change. A frequency steps on a logarithmic
  // scale: log10(100) is 2, one rough step of 0.1 makes it 2.1, and 10^2.1 is 125.8925.
  cbStat.EncBind = "/_ch1/_input/hpfFreq";
  data::DataKVMap[cbStat.EncBind] = "100";
  data::DataPrecRough[cbStat.EncBind] = "0.1";
  data::DataMax[cbStat.EncBind] = "1000";
  msg::UiEvent ui = surface::CBEventToUiEvent({false, "cb", "Enc", 0, 1});
  EXPECT_EQ(ui.Payload, "125.8925");
  EXPECT_EQ(ui.Topic, "/client/cb/dataChange/_ch1/_input/hpfFreq");
  cbStat.EncBind = "/_ch1/_output/fader";
  data::DataKVMap[cbStat.EncBind] = "-10";
  // The fader value steps linearly: three steps of 0.1 down from -10. The 500 steps on the next
  // line end at the upper limit of 10.
  EXPECT_EQ(surface::CBEventToUiEvent({false, "cb", "Enc", 1, -3}).Payload, "-10.3000");
  EXPECT_EQ(surface::CBEventToUiEvent({false, "cb", "Enc", 0, 500}).Payload, "10.0000");
  cbStat.EncBind.clear();
  EXPECT_EQ(surface::CBEventToUiEvent({false, "cb", "Enc", 0, 1}).Topic, "");
}

TEST_F(SurfaceTest, UiChangesBecomeSurfaceEvents) {
  layer(1);
  // Ch10 is strip 2 of layer 1. An app sends the wanted state, so the event carries 129 and not
  // the 1 of a press, which would toggle.
  auto e = surface::UiEventToCbEvent(change("/_ch10", "/_output", "/mute", "1"));
  EXPECT_FALSE(e.Ignore);
  EXPECT_EQ(std::make_tuple(e.Comp, e.Id, e.Value),
            std::make_tuple(std::string("Btn"), cb::BitMapIndex("/mute/2"), 129));
  EXPECT_TRUE(surface::UiEventToCbEvent(change("/_ch2", "/_output", "/mute", "1")).Ignore);  // not shown
  e = surface::UiEventToCbEvent(change("/_ch9", "/_output", "/fader", "0"));
  EXPECT_EQ(std::make_tuple(e.Comp, e.Id, e.Value), std::make_tuple(std::string("Fader"), 0, 755));

  // Switching layer from an app: the seven layer names only.
  EXPECT_TRUE(surface::UiEventToCbEvent(change("/_system", "/_ui", "/switchLayer", "record", "/command")).Ignore);
  e = surface::UiEventToCbEvent(change("/_system", "/_ui", "/switchLayer", "meterMaster", "/command"));
  EXPECT_EQ(e.Id, cb::BitMapIndex("/sel/9"));

  cbStat.SelMod = 2;
  cbStat.WorkMode = "send";
  // Bus 4 of the selected ch3 is on fader 3. Bus 9 has no fader, and a pan is not shown on one, so
  // both are ignored.
  e = surface::UiEventToCbEvent(change("/_ch3", "/_send", "/sendBus4Gain", "0"));
  EXPECT_EQ(std::make_tuple(e.Comp, e.Id), std::make_tuple(std::string("Fader"), 3));
  EXPECT_TRUE(surface::UiEventToCbEvent(change("/_ch3", "/_send", "/sendBus9Gain", "0")).Ignore);
  EXPECT_TRUE(surface::UiEventToCbEvent(change("/_ch3", "/_send", "/sendLRPan", "0")).Ignore);

  cbStat.WorkMode = "geq";
  cbStat.GeqBindID = 2;
  // Page 2 covers bands 9 to 16 of GEQ 1, so band 12 is on fader 12 - 9 = 3.
  e = surface::UiEventToCbEvent(change("/_geq1", "/_geq", "/geqGain12", "18"));
  EXPECT_EQ(std::make_tuple(e.Comp, e.Id, e.Value), std::make_tuple(std::string("Fader"), 3, 1000));
  EXPECT_TRUE(surface::UiEventToCbEvent(change("/_geq2", "/_geq", "/geqGain12", "0")).Ignore);
  EXPECT_TRUE(surface::UiEventToCbEvent(change("/_geq1", "/_geq", "/geqGain32", "0")).Ignore);
}

TEST_F(SurfaceTest, UiChangeMovesTheMotorFaderButNotTheSurfacesOwn) {
  // Ch2 is fader 1 in layer 0. A change from an app sets Stat to kFaderSendCount, so that the
  // position goes out to the motor.
  surface::OfferToSurface(change("/_ch2", "/_output", "/fader", "-10"));
  EXPECT_EQ(fader(1), data::FaderPositionForDb(-10));
  EXPECT_EQ(cb::Data.Faders[1].Stat.load(), cb::kFaderSendCount);
  surface::OfferToSurface(change("/_ch3", "/_output", "/mute", "1"));
  EXPECT_EQ(led("/mute/3"), cb::kLedOn);
  surface::OfferToSurface(change("/_ch3", "/_output", "/mute", "0"));
  EXPECT_EQ(led("/mute/3"), cb::kLedOff);
}

TEST_F(SurfaceTest, MetersFollowTheLayer) {
  std::array<uint8_t, 100> block;
  // Levels are signed dB in unsigned bytes, and -72 is the floor.
  block.fill(static_cast<uint8_t>(-72));
  block[2] = 0;                           // ch1 at 0 dB
  block[68] = static_cast<uint8_t>(-30);  // bus1 at -30 dB
  block[66] = block[67] = 0;
  data::DataKVMap["/_masterlr/_output/fader"] = "0";
  data::DataKVMap["/_masterlr/_output/pan"] = "100";
  data::DataKVMap["/_bus1/_output/fader"] = "-10";
  surface::RenderMeters(block);
  EXPECT_EQ(cb::TxFrame[29].load(), 0xFF);
  // Each master side is a 16-bit word, low byte first: bytes 37 and 38 are left, 39 and 40 right.
  EXPECT_EQ(cb::TxFrame[37].load() | cb::TxFrame[38].load() << 8, 0);  // panned hard right
  EXPECT_EQ(cb::TxFrame[39].load() | cb::TxFrame[40].load() << 8, 0xFFFF);
  // Bus 1 is now on the first strip, and its fader is added to the level: -30 - 10 + 72 gives
  // table entry 32.
  layer(3);
  surface::RenderMeters(block);
  EXPECT_EQ(cb::TxFrame[29].load(), surface::hwtab3[-30 - 10 + 72]);  // with its fader
}

}  // namespace

namespace {

TEST(CbInputQueue, LatestFaderPositionReplacesAQueuedOneAndEdgesAreKeptUpToTheBound) {
  surface::CbInputQueue queue;
  // A fader already queued takes the new value in its old place, so fader 0 comes out first with
  // 300, before the button. These four pushes leave three events.
  queue.Push({false, "cb", "Fader", 0, 100});
  queue.Push({false, "cb", "Btn", 46, 1});
  queue.Push({false, "cb", "Fader", 0, 300});
  queue.Push({false, "cb", "Fader", 1, 50});
  for (int i = 0; i < 150; ++i) queue.Push({false, "cb", "Btn", 46, 1});  // past the capacity: never blocks
  EXPECT_EQ(queue.Size(), surface::CbInputQueue::kCapacity);              // the rest is dropped
  // A fader not yet in the queue is added even beyond kCapacity, as its last position must not be
  // lost.
  queue.Push({false, "cb", "Fader", 2, 70});                              // a fader's position still gets in
  EXPECT_EQ(queue.Size(), surface::CbInputQueue::kCapacity + 1);
  const ControlBoardEvent first = queue.Pop();
  EXPECT_EQ(std::make_tuple(first.Comp, first.Id, first.Value), std::make_tuple(std::string("Fader"), 0, 300));
  EXPECT_EQ(queue.Pop().Comp, "Btn");
  EXPECT_EQ(queue.Pop().Id, 1);
}

}  // namespace
