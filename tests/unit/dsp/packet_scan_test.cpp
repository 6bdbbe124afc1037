#include "dsp/packet_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using dsp::UiPacket;

std::vector<UiPacket> scan(std::string_view bytes) {
  std::vector<UiPacket> packets;
  dsp::ScanUiPackets(bytes, [&](const UiPacket& p) { packets.push_back(p); });
  return packets;
}

struct ScanCase {
  const char* name;
  std::string bytes;
  std::vector<std::vector<std::string>> packets;  // key, value, response id
};

class PacketScanTest : public testing::TestWithParam<ScanCase> {};

TEST_P(PacketScanTest, Packets) {
  std::vector<std::vector<std::string>> got;
  for (const auto& p : scan(GetParam().bytes)) got.push_back({p.key, p.value, p.responseId});
  EXPECT_EQ(got, GetParam().packets);
}

const std::string kMute = "|11/_ch1/_input/mute,011,00";
const std::string kSceneGet = "|13/_system/_scene/get,00,02r7";

INSTANTIATE_TEST_SUITE_P(
    Cases, PacketScanTest,
    testing::Values(
        ScanCase{"one", kMute, {{"/_ch1/_input/mute", "1", ""}}},
        ScanCase{"withResponseId", kSceneGet, {{"/_system/_scene/get", "", "r7"}}},
        ScanCase{"twoInOrder", kMute + kSceneGet, {{"/_ch1/_input/mute", "1", ""}, {"/_system/_scene/get", "", "r7"}}},
        ScanCase{"bytesBeforeAndBetweenAreSkipped",
                 "xx" + kMute + "yy" + kSceneGet,
                 {{"/_ch1/_input/mute", "1", ""}, {"/_system/_scene/get", "", "r7"}}},
        ScanCase{"lowerCaseLengths", "|0a/_ch1/_x/a,0Aabcdefghij,00", {{"/_ch1/_x/a", "abcdefghij", ""}}},
        ScanCase{"zeroByteEndsContent", kMute + std::string(1, '\0') + kSceneGet, {{"/_ch1/_input/mute", "1", ""}}},
        ScanCase{"emptyKeyEndsScan", kMute + "|00,011,00" + kSceneGet, {{"/_ch1/_input/mute", "1", ""}}},
        // A non-hex key length counts as 0: an empty key, which ends the scan.
        ScanCase{"nonHexLengthIsZero", "|zz/_ch1/_input/mute,011,00", {}},
        ScanCase{"nonHexValueLengthIsEmptyValue", "|11/_ch1/_input/mute,g1,00", {{"/_ch1/_input/mute", "", ""}}},
        // Cut by the end of the read: dropped, and nothing is read past it.
        ScanCase{"cutInKey", "|11/_ch1/_in", {}},
        ScanCase{"cutInResponseId", kSceneGet.substr(0, kSceneGet.size() - 1), {}},
        ScanCase{"cutBeforeSeparator", "|11/_ch1/_input/mute", {}},
        ScanCase{"lengthBeyondTheBytes", "|FF/_ch1/_input/mute,011,00", {}}, ScanCase{"lengthFieldCut", "|1", {}},
        ScanCase{"loneBar", "|", {}},
        // A bad packet does not stop the scan: the next "|" starts a packet.
        ScanCase{"goesOnAfterBadPacket", "|FF" + kMute, {{"/_ch1/_input/mute", "1", ""}}}, ScanCase{"empty", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PacketScan, NeverReadsPastTheGivenBytes) {
  // The view ends inside a larger buffer whose tail would complete the packet.
  const std::string buffer = kSceneGet;
  EXPECT_TRUE(scan(std::string_view(buffer).substr(0, buffer.size() - 2)).empty());
}

TEST(PacketScan, CountsPacketsHandedOn) {
  EXPECT_EQ(dsp::ScanUiPackets(kMute + kSceneGet, [](const UiPacket&) {}), 2);
}

}  // namespace
