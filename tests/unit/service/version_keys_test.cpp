/*
 * Checks the version texts that setVersionCallback puts in the store, and the clock line it sets
 * for an expansion board. The DSP version is read from a file, while the board versions come from
 * replies that BoardPty gives on simulated ports. A bridge version that contains "3." leads to a
 * second request, whose reply selects the expansion board's name and the clock value. Without such
 * a bridge, the clock line is left untouched.
 */
#include "service/version_keys.h"

#include <gtest/gtest.h>

#include "cb/version_query.h"
#include "data/store.h"
#include "tests/unit/cb/board_pty.h"

namespace {

using testsupport::BoardPty;
using Bytes = BoardPty::Bytes;

constexpr const char* kClockLine = "/sys/devices/platform/gpio_sw.8/gpio_sw/PE16/data";
constexpr const char* kExpIoKey = "/_system/_default/expIoVer";

// The third byte counts the bytes after it: 3 for the command 0x80, major and minor.
Bytes versionReply(uint8_t major, uint8_t minor) { return {0x5A, 0x5A, 0x03, 0x80, major, minor}; }
// Here the count is 9: the command 0x82, model, variant and six more bytes, which the expected
// names do not depend on.
Bytes expIoReply(uint8_t model, uint8_t variant) { return {0x5A, 0x5A, 0x09, 0x82, model, variant, 1, 2, 3, 4, 5, 6}; }

class VersionKeysTest : public testing::Test {
 protected:
  void SetUp() override {
    data::DataKVMap.clear();
    // "x" is neither of the values the code writes, so a test can tell an untouched clock line
    // from one set to "0" or "1".
    root.Write(kClockLine, "x");
    root.Write("/mnt/private/dspversion.txt", "DSPFW:1.0.7\n");
  }
  std::string value(const char* key) { return data::GetValue(key); }

  testsupport::TempBoardRoot root;
};

TEST_F(VersionKeysTest, WithoutBoardsTheLabelledVersionsAreStored) {
  service::setVersionCallback();
  // Labels are padded to 11 characters, so that the version texts line up in one column.
  EXPECT_EQ(value("/_system/_default/serviceVer"), "Service:   V0.4.2");
  EXPECT_EQ(value("/_system/_default/dspVer"), "DSPFW:     V1.0.7\n") << "the line break is part of the version";
  EXPECT_EQ(value("/_system/_default/cbVer"), "CBFW:      V0.0");
  EXPECT_EQ(value("/_system/_default/bridgeVer"), "BridgeFW:  V0.0");
  EXPECT_EQ(data::DataKVMap.count(kExpIoKey), 0u);
  EXPECT_EQ(root.Read(kClockLine), "x") << "the clock role is only set with an expansion board";
}

TEST_F(VersionKeysTest, DspVersionFallsBackWhenTheFileIsMissingOrShort) {
  std::filesystem::remove(root.Path("/mnt/private/dspversion.txt"));
  service::setVersionCallback();
  EXPECT_EQ(value("/_system/_default/dspVer"), "DSPFW:     V0.0");
  // Three characters are shorter than the "DSPFW:" label, so there is no version to cut out and
  // the fallback V0.0 is stored.
  root.Write("/mnt/private/dspversion.txt", "DSP");
  service::setVersionCallback();
  EXPECT_EQ(value("/_system/_default/dspVer"), "DSPFW:     V0.0");
}

TEST_F(VersionKeysTest, BoardVersionsComeFromTheirReplies) {
  // Each pair maps a request's command byte to the reply the simulated board sends.
  BoardPty surface(root, cb::kSurfacePort, {{0x80, versionReply(1, 9)}});
  BoardPty bridge(root, cb::kBridgePort, {{0x80, versionReply(13, 0)}, {0x82, expIoReply(1, 0)}});
  service::setVersionCallback();
  EXPECT_EQ(value("/_system/_default/cbVer"), "CBFW:      V1.9");
  EXPECT_EQ(value("/_system/_default/bridgeVer"), "BridgeFW:  V13.0");
  // "13.0" holds "3." and so counts as a bridge of the expansion line.
  EXPECT_EQ(value(kExpIoKey), "EXP IO:    AES-1616");
}

struct ExpIoCase {
  uint8_t model, variant;
  const char* name;  // "" for no key
  const char* clock;
};

// Takes the temporary root and the cleared store from VersionKeysTest and adds the table row as
// the test parameter.
class ExpansionBoardTest : public VersionKeysTest, public testing::WithParamInterface<ExpIoCase> {};

TEST_P(ExpansionBoardTest, NameAndClockRole) {
  const auto& c = GetParam();
  // Version 3.1 contains "3.", which is what makes the service go on to ask for the expansion
  // board.
  BoardPty bridge(root, cb::kBridgePort, {{0x80, versionReply(3, 1)}, {0x82, expIoReply(c.model, c.variant)}});
  service::setVersionCallback();
  EXPECT_EQ(value(kExpIoKey), c.name);
  EXPECT_EQ(root.Read(kClockLine), c.clock);
}

// In these rows only model 1 with variant 0 sets the clock line to "1". Unknown pairs such as 2/4
// store no name but still set it to "0".
INSTANTIATE_TEST_SUITE_P(
    Models, ExpansionBoardTest,
    testing::Values(ExpIoCase{1, 0, "EXP IO:    AES-1616", "1"}, ExpIoCase{0, 0, "EXP IO:    USB-0202", "0"},
                    ExpIoCase{1, 2, "EXP IO:    AES-6464", "0"}, ExpIoCase{2, 2, "EXP IO:    DANTE-3232", "0"},
                    ExpIoCase{2, 3, "EXP IO:    DANTE-3232", "0"}, ExpIoCase{2, 4, "", "0"}, ExpIoCase{9, 9, "", "0"}));

TEST_F(VersionKeysTest, BridgeOfAnotherLineIsNotAskedForAnExpansionBoard) {
  // "2.30" holds a 3, but not "3.".
  BoardPty bridge(root, cb::kBridgePort, {{0x80, versionReply(2, 30)}, {0x82, expIoReply(1, 0)}});
  service::setVersionCallback();
  EXPECT_EQ(data::DataKVMap.count(kExpIoKey), 0u);
  EXPECT_EQ(root.Read(kClockLine), "x");
  // The single request is the version query; the 0x82 reply is on offer but is not asked for.
  EXPECT_EQ(bridge.Requests().size(), 1u);
}

TEST_F(VersionKeysTest, SilentExpansionBoardMeansInternalClock) {
  // There is no 0x82 entry, so the expansion request goes unanswered. The clock line is still
  // written, unlike with a bridge of another line.
  BoardPty bridge(root, cb::kBridgePort, {{0x80, versionReply(3, 0)}});
  service::setVersionCallback();
  EXPECT_EQ(data::DataKVMap.count(kExpIoKey), 0u);
  EXPECT_EQ(root.Read(kClockLine), "0");
}

}  // namespace
