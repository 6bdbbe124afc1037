// Copy manifests, group masks and the RS485 register codec.
#include <gtest/gtest.h>

#include <set>

#include "../data/store_fixture.h"
#include "../support/queue_drain.h"
#include "cb/crc16.h"
#include "cb/frames.h"
#include "data/store.h"
#include "dsp/queues.h"
#include "mqtt/publish.h"
#include "surface/cb_stat.h"
#include "surface/copy_paste.h"
#include "surface/groups.h"
#include "surface/rs485.h"

namespace {

using surface::cbStat;
using Bytes = std::vector<uint8_t>;

// Starts each test with a cleared cbStat and freshly built copy manifests on top of the store that
// StoreTest prepares. Both are globals, so masks from an earlier test would otherwise still be
// there.
class StripRelationsTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    cbStat = {};
    surface::GenCopyManifest();
  }
  // Writes straight into the map, past any change handling. Derived state such as the group masks
  // therefore follows only when a test calls the init or update function itself.
  static void set(const std::string& key, const std::string& value) { data::DataKVMap[key] = value; }
};

// The lists the present tables give, in the order of first occurrence.
const std::vector<std::string> kChManifest = {
    "/_input/reverse",
    "/_input/sum",
    "/_input/mute",
    "/_input/delay",
    "/_input/delayTime",
    "/_input/hpf",
    "/_input/hpfFreq",
    "/_input/trimL",
    "/_input/trimR",
    "/_input/trim",
    "/_input/48v",
    "/_dynamic/dynamicBypass",
    "/_dynamic/gate",
    "/_dynamic/gateThold",
    "/_dynamic/gateHold",
    "/_dynamic/gateAttack",
    "/_dynamic/gateRelease",
    "/_dynamic/gateDepth",
    "/_dynamic/comp",
    "/_dynamic/compThold",
    "/_dynamic/compRatio",
    "/_dynamic/compAttack",
    "/_dynamic/compRelease",
    "/_dynamic/compGain",
    "/_peq/peqBypass",
    "/_peq/peqHf",
    "/_peq/peqHfFreq",
    "/_peq/peqHfGain",
    "/_peq/peqHfQ",
    "/_peq/peqHmf",
    "/_peq/peqHmfFreq",
    "/_peq/peqHmfGain",
    "/_peq/peqHmfQ",
    "/_peq/peqLmf",
    "/_peq/peqLmfFreq",
    "/_peq/peqLmfGain",
    "/_peq/peqLmfQ",
    "/_peq/peqLf",
    "/_peq/peqLfFreq",
    "/_peq/peqLfGain",
    "/_peq/peqLfQ",
    "/_peq/lowShelfType",
    "/_peq/highShelfType",
    "/_send/sendBus1",
    "/_send/sendBus1Gain",
    "/_send/sendBus1Pre",
    "/_send/sendBus2",
    "/_send/sendBus2Gain",
    "/_send/sendBus2Pre",
    "/_send/sendBus3",
    "/_send/sendBus3Gain",
    "/_send/sendBus3Pre",
    "/_send/sendBus4",
    "/_send/sendBus4Gain",
    "/_send/sendBus4Pre",
    "/_send/sendBus5",
    "/_send/sendBus5Gain",
    "/_send/sendBus5Pre",
    "/_send/sendBus5Pan",
    "/_send/sendBus6",
    "/_send/sendBus6Gain",
    "/_send/sendBus6Pre",
    "/_send/sendBus6Pan",
    "/_send/sendBus7",
    "/_send/sendBus7Gain",
    "/_send/sendBus7Pre",
    "/_send/sendBus7Pan",
    "/_send/sendBus8",
    "/_send/sendBus8Gain",
    "/_send/sendBus8Pre",
    "/_send/sendBus8Pan",
    "/_send/sendLR",
    "/_output/fader",
    "/_send/sendLRPre",
    "/_send/sendLRPan",
    "/_vca/vca1",
    "/_vca/vca2",
    "/_vca/vca3",
    "/_vca/vca4",
    "/_vca/vca5",
    "/_vca/vca6",
    "/_mg/mg1",
    "/_mg/mg2",
    "/_output/mute",
    "/_output/solo",
};
// Holds the expected bus paths without claiming their order; the test compares them as a set.
const std::vector<std::string> kBusManifest = {
    "/_input/delay",      "/_input/delayTime",   "/_peq/peqBypass",     "/_peq/peqHf",
    "/_peq/peqHfFreq",    "/_peq/peqHfGain",     "/_peq/peqHfQ",        "/_peq/peqHmf",
    "/_peq/peqHmfFreq",   "/_peq/peqHmfGain",    "/_peq/peqHmfQ",       "/_peq/peqLmf",
    "/_peq/peqLmfFreq",   "/_peq/peqLmfGain",    "/_peq/peqLmfQ",       "/_peq/peqLf",
    "/_peq/peqLfFreq",    "/_peq/peqLfGain",     "/_peq/peqLfQ",        "/_send/sendBus5",
    "/_peq/lowShelfType", "/_peq/highShelfType", "/_send/sendBus5Gain", "/_send/sendBus5Pre",
    "/_send/sendBus5Pan", "/_send/sendBus6",     "/_send/sendBus6Gain", "/_send/sendBus6Pre",
    "/_send/sendBus6Pan", "/_send/sendBus7",     "/_send/sendBus7Gain", "/_send/sendBus7Pre",
    "/_send/sendBus7Pan", "/_send/sendBus8",     "/_send/sendBus8Gain", "/_send/sendBus8Pre",
    "/_send/sendBus8Pan", "/_send/sendLR",       "/_send/sendLRGain",   "/_send/sendLRPre",
    "/_send/sendLRPan",   "/_vca/vca1",          "/_vca/vca2",          "/_vca/vca3",
    "/_vca/vca4",         "/_vca/vca5",          "/_vca/vca6",          "/_mg/mg1",
    "/_mg/mg2",           "/_output/sum",        "/_output/pan",        "/_output/mute",
    "/_output/solo",      "/_output/fader",
};

TEST_F(StripRelationsTest, ManifestsFollowTheTablesInFirstOccurrenceOrder) {
  EXPECT_EQ(surface::CopyManifest("ch"), kChManifest);
  // Compares addresses: mono and stereo channels share one list object, not two equal copies.
  EXPECT_EQ(&surface::CopyManifest("st"), &surface::CopyManifest("ch"));
  // The bus table builds its send rows after the EQ section, so sendBus5
  // comes after the shelf types; the paths are the same 54.
  auto bus = surface::CopyManifest("busMono");
  // The size is checked before the set comparison, because a set would hide a path that occurs
  // twice.
  EXPECT_EQ(bus.size(), 54u);
  EXPECT_EQ(std::set<std::string>(bus.begin(), bus.end()),
            std::set<std::string>(kBusManifest.begin(), kBusManifest.end()));
  EXPECT_EQ(&surface::CopyManifest("busSt"), &surface::CopyManifest("busMono"));
  EXPECT_TRUE(surface::CopyManifest("").empty());
}

TEST_F(StripRelationsTest, StripTypesOnlyForExactModuleNames) {
  // The number must be in range and the whole name must match: ch0 and ch99 are out of range, and
  // xch3 is refused although it ends in a valid name. An empty type means the module cannot be
  // copied.
  const std::pair<const char*, const char*> cases[] = {
      {"ch1", "ch"}, {"ch16", "ch"}, {"st2", "st"},    {"bus4", "busMono"}, {"bus5", "busSt"},
      {"ch99", ""},  {"ch0", ""},    {"masterlr", ""}, {"system", ""},      {"bus9", ""},
      {"vca1", ""},  {"", ""},       {"xch3", ""},
  };
  for (const auto& [module, type] : cases) EXPECT_EQ(surface::CopyModuleType(module), type) << module;
  surface::Copy("system");
  EXPECT_TRUE(surface::copyPasteReq.ParaManifest.empty());
  surface::Copy("ch3");
  // The 85 rows are the entries of kChManifest, each now bound to the copied strip. Column 0 of a
  // row is the source path; column 1 takes the target path when a paste is made.
  ASSERT_EQ(surface::copyPasteReq.ParaManifest.size(), 85u);
  EXPECT_EQ(surface::copyPasteReq.ParaManifest[0][0], "/_ch3/_input/reverse");
}

// A strip's mask has one bit per group, with group n at bit n - 1. A bit is set while the strip is
// a member and the group is engaged, so membership and engagement can each clear it.
TEST_F(StripRelationsTest, GroupMasksFollowEngagementAndMembership) {
  set("/_ch3/_mg/mg1", "1");
  set("/_ch3/_mg/mg2", "1");
  set("/_bus2/_vca/vca6", "1");
  set("/_dspsys/_mg/mg1", "1");
  set("/_dspsys/_mg/mg2", "1");
  set("/_vca6/_output/mute", "1");
  surface::ModConfigInit();
  // Strip indices count from zero across the kinds of strip: ch3 is 2 and bus2 is 25.
  const int ch3 = 2, bus2 = 25;
  EXPECT_EQ(cbStat.MuteGroupMask[ch3], 0b11u);
  // VCA 6 is group index 5, so its mute appears as bit 5, value 32.
  EXPECT_EQ(cbStat.MuteVcaMask[bus2], 1u << 5);
  EXPECT_EQ(surface::MemberList(surface::modCfg.vcaGroups[5].vcaGroup), "/bus2");

  // Out of group 1 while group 2 is engaged: still muted by a group.
  surface::unsetMuteGroup(surface::modCfg.muteGroups[0], "ch3");
  // Leaving group 1 clears bit 0 alone, taking the mask from 0b11 to 0b10. Clearing the whole mask
  // here would unmute a strip that group 2 still holds.
  EXPECT_EQ(cbStat.MuteGroupMask[ch3], 0b10u);
  set("/_dspsys/_mg/mg2", "0");
  // The store was changed directly, so the mask keeps its old bit until this call works it out
  // again from the engagement key.
  surface::updateMuteGroupMod(surface::modCfg.muteGroups[1]);
  EXPECT_EQ(cbStat.MuteGroupMask[ch3], 0u);

  set("/_vca6/_output/mute", "0");
  surface::updateVcaGroupMod(surface::modCfg.vcaGroups[5]);
  EXPECT_EQ(cbStat.MuteVcaMask[bus2], 0u);
}

TEST_F(StripRelationsTest, RemovingAMemberMovesTheLastIntoItsPlace) {
  auto& mg = surface::modCfg.muteGroups[0];
  // Fills the group directly, without store keys, so that only the removal itself is tested.
  mg.muteGroup = {"ch1", "ch2", "ch3"};
  surface::unsetMuteGroup(mg, "ch2");
  // MemberList puts a slash before each name and keeps the stored order, so the string also shows
  // where ch3 ended up.
  EXPECT_EQ(surface::MemberList(mg.muteGroup), "/ch1/ch3");
  surface::unsetMuteGroup(mg, "ch9");  // no member: nothing changes
  EXPECT_EQ(surface::MemberList(mg.muteGroup), "/ch1/ch3");
  surface::unsetMuteGroup(mg, "nonsense");  // names no module: indexes nothing
  EXPECT_EQ(surface::MemberList(mg.muteGroup), "/ch1/ch3");
}

// Erases one source key after the copy, so the manifest still has a row whose source has no value.
// The paste must pass over that row and leave the target's own value alone, while the other rows
// go through.
TEST_F(StripRelationsTest, PasteSkipsASourceParameterTheStoreDoesNotHave) {
  surface::Copy("ch3");
  data::DataKVMap.erase("/_ch3/_dynamic/gateThold");
  set("/_ch5/_dynamic/gateThold", "-40");
  set("/_ch3/_peq/peqHfGain", "3");
  surface::Paste("ch5", "/app1");
  EXPECT_EQ(data::GetValue("/_ch5/_dynamic/gateThold"), "-40");  // never pasted as empty
  EXPECT_EQ(data::GetValue("/_ch5/_peq/peqHfGain"), "3");
  // The paste fills column 1 with the target path; the source in column 0 stays, so the same copy
  // can be pasted again.
  EXPECT_EQ(surface::copyPasteReq.ParaManifest[0][1], "/_ch5/_input/reverse");
  const auto dsp = testsupport::Drain(dsp::ChanWriteDspCmd);
  EXPECT_EQ(dsp.size(), 1u);  // only the one value that differed
  // Empties the other output queues as well, so that nothing from this paste is left for the
  // second one or for the next test.
  testsupport::Drain(dsp::ChanWriteUiData);
  testsupport::Drain(dsp::ChanWriteUiCmd);
  testsupport::Drain(mqtt::ChanPublish);

  // Another kind of strip: nothing pasted, the rows keep their last targets.
  set("/_ch3/_peq/peqHfGain", "4");
  // ch and st share one manifest, yet their types differ, and the type decides: a copied ch strip
  // is not pasted onto an st strip.
  surface::Paste("st1", "/app1");
  EXPECT_NE(data::GetValue("/_st1/_peq/peqHfGain"), "4");
  EXPECT_TRUE(testsupport::Drain(dsp::ChanWriteDspCmd).empty());
  testsupport::Drain(dsp::ChanWriteUiCmd);
}

// Builds a valid request frame. The checksum has to be computed after bytes 3 to 6 are filled in,
// since it covers bytes 2 to 11; it goes into bytes 12 and 13, high byte first.
Bytes request(int op, int reg, int data) {
  auto p = cb::EncodeRs485Packet({op, reg, data, {}});
  p[3] = 0x11, p[4] = 0x22, p[5] = 0x33, p[6] = 0x44;  // passed back unread
  const uint16_t crc = cb::Crc16Modbus(std::span(p).subspan(2, 10));
  p[12] = static_cast<uint8_t>(crc >> 8), p[13] = static_cast<uint8_t>(crc);
  return {p.begin(), p.end()};
}

// Plays a serial stream that arrives in pieces. The decoder takes one request per call from the
// front of the buffer, drops junk before it and leaves an unfinished request for the next call.
TEST(Rs485Codec, TakesWholeValidRequestsAndKeepsWhatFollows) {
  const Bytes a = request(3, 0x0000, 1), b = request(6, 0x2800, 760);
  Bytes pending = {0x00, 0xAB, 0x17};  // junk, including a lone start byte
  pending.insert(pending.end(), a.begin(), a.end());
  pending.insert(pending.end(), b.begin(), b.begin() + 5);  // half of the next one
  auto first = cb::TakeRs485Packet(pending);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->OpCode, 3);
  EXPECT_TRUE(std::equal(a.begin(), a.end(), first->Request.begin()));
  // Only five bytes of the second request are there, so nothing is returned, and those bytes must
  // stay: the next read completes them.
  EXPECT_FALSE(cb::TakeRs485Packet(pending));
  EXPECT_EQ(pending, Bytes(b.begin(), b.begin() + 5));
  pending.insert(pending.end(), b.begin() + 5, b.end());
  auto second = cb::TakeRs485Packet(pending);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->Register, 0x2800);
  EXPECT_EQ(second->Data, 760);
  EXPECT_TRUE(pending.empty());

  Bytes bad = request(3, 0, 1);
  // Flips the low checksum byte, so the frame has the right shape and length but fails the check.
  bad[13] ^= 0xFF;
  bad.insert(bad.end(), a.begin(), a.end());
  auto afterBad = cb::TakeRs485Packet(bad);
  ASSERT_TRUE(afterBad);  // the bad one is skipped, the good one found
  EXPECT_TRUE(std::equal(a.begin(), a.end(), afterBad->Request.begin()));
}

// Fader registers hold tenths of a dB above -76 dB, that is dB * 10 + 760 with the fraction
// dropped: -12.34 gives 636.6 and reads as 636. Levels are first held between -76 and +10 dB, so
// 40 reads as 860 and -90 as 0.
TEST_F(StripRelationsTest, RegistersReadTheStore) {
  set("/_masterlr/_output/fader", "-12.34");
  set("/_ch1/_output/fader", "0");
  set("/_ch1/_output/solo", "1");
  set("/_ch1/_output/mute", "0");
  set("/_ch2/_output/fader", "40");   // above +10 dB
  set("/_ch3/_output/fader", "-90");  // below -76 dB
  set("/_ch4/_output/fader", "");
  set("/_vca1/_output/fader", "-10");
  // The high byte picks the strip and the low byte the value: 0 fader, 1 solo, 2 mute. The master
  // fader answers at both 0x2800 and 0x3000. The empty fader text at 0x0300 reads as 0, as do the
  // last three registers.
  const std::pair<int, int> cases[] = {
      {0x2800, 636}, {0x3000, 636}, {0x0000, 760}, {0x0001, 1}, {0x0002, 0}, {0x0100, 860},
      {0x0200, 0},   {0x0300, 0},   {0x1200, 660}, {0x2900, 0}, {0x0003, 0}, {0xF010, 0},
  };
  for (const auto& [reg, value] : cases) EXPECT_EQ(surface::getRs485Register(reg), value) << std::hex << reg;
}

TEST_F(StripRelationsTest, ReadAnswerLayoutAndItsShortChecksum) {
  set("/_ch1/_output/fader", "0");
  set("/_ch1/_output/solo", "1");
  set("/_ch1/_output/mute", "1");
  const Bytes req = request(3, 0x0000, 3);
  // For a read, the third field is the number of registers wanted, starting at the register in the
  // second.
  cb::RS485Event event{3, 0, 3, {}};
  // The answer repeats bytes 3 to 6 of the request, so the event needs the raw frame as well as
  // the decoded fields.
  std::copy(req.begin(), req.end(), event.Request.begin());
  const Bytes answer = surface::rs485ReadResponse(event);
  // An answer for N registers has 2N + 10 bytes: 8 of header, two per value and two of checksum. N
  // = 3 gives 16.
  ASSERT_EQ(answer.size(), 16u);
  // The length byte 14 is the frame without its last two bytes. The values follow high byte first:
  // 0x02F8 is 760 for the fader at 0 dB, then 1 for solo and 1 for mute.
  const Bytes head = {0xAB, 0xAB, 14, 0x11, 0x22, 0x33, 0x44, 0x03, 0x02, 0xF8, 0x00, 0x01, 0x00, 0x01};
  EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 14), head);
  // With N = 3 this is 10 bytes from byte 2 on, the same span as in a request.
  const uint16_t crc = cb::Crc16Modbus(std::span(answer).subspan(2, 10));  // 2N + 4 bytes
  EXPECT_EQ(answer[14], crc >> 8);
  EXPECT_EQ(answer[15], crc & 0xFF);

  // Asking for no registers still gives a complete frame: 8 header bytes and the checksum.
  event.Data = 0;
  EXPECT_EQ(surface::rs485ReadResponse(event).size(), 10u);
}

}  // namespace
