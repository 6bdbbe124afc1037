/*
 * Checks the version queries against simulated boards that give fixed replies and record what they
 * were asked. Each test creates a temporary root first, because the boards attach their ports to
 * it. A query that gets no usable reply must yield the unknown version, not an error.
 */
#include "cb/version_query.h"

#include <gtest/gtest.h>

#include "tests/unit/cb/board_pty.h"

namespace {

using testsupport::BoardPty;
using Bytes = BoardPty::Bytes;

const Bytes kBridge31 = {0x5A, 0x5A, 0x03, 0x80, 3, 1};
// Number pairs start at byte 4, so 0, 12 reads as "0.12" and 255, 3 as "255.3".
const Bytes kExpIo = {0x5A, 0x5A, 0x09, 0x82, 1, 0, 2, 7, 0, 12, 255, 3};

TEST(VersionQuery, AsksEachBoardWithItsRequest) {
  testsupport::TempBoardRoot root;
  // The two bytes after the version pair must not change the result.
  BoardPty surface(root, cb::kSurfacePort, {{0x80, {0x5A, 0x5A, 0x03, 0x80, 2, 14, 0, 0}}});
  BoardPty bridge(root, cb::kBridgePort, {{0x80, kBridge31}, {0x82, kExpIo}});

  EXPECT_EQ(cb::GetCBVer(), "2.14");
  EXPECT_EQ(cb::GetBridgeVer(), "3.1");
  EXPECT_EQ(cb::GetExpIoVer(), (cb::ExpIoVersions{"1.0", "2.7", "0.12", "255.3", ""}));

  // Both boards get the same request for their own version; only the port tells them apart.
  EXPECT_EQ(surface.Requests(), (std::vector<Bytes>{{0x5A, 0x5A, 0x01, 0x80, 0x7F}}));
  EXPECT_EQ(bridge.Requests(), (std::vector<Bytes>{{0x5A, 0x5A, 0x01, 0x80, 0x7F}, {0x5A, 0x5A, 0x01, 0x82, 0x7D}}));
}

TEST(VersionQuery, NoBoardGivesUnknownVersions) {
  testsupport::TempBoardRoot root;
  EXPECT_EQ(cb::GetCBVer(), "0.0");
  EXPECT_EQ(cb::GetBridgeVer(), "0.0");
  EXPECT_EQ(cb::GetExpIoVer(), cb::ExpIoVersions{});
}

TEST(VersionQuery, SilentOrShortRepliesGiveUnknownVersions) {
  testsupport::TempBoardRoot root;
  BoardPty surface(root, cb::kSurfacePort, {});
  // Six bytes make a version reply; the expansion reply needs all four pairs.
  BoardPty bridge(root, cb::kBridgePort,
                  {{0x80, {0x5A, 0x5A, 0x03, 0x80, 3}}, {0x82, {0x5A, 0x5A, 9, 0x82, 1, 0, 2, 7, 0, 12, 255}}});
  EXPECT_EQ(cb::GetCBVer(), "0.0");
  EXPECT_EQ(cb::GetBridgeVer(), "0.0");
  EXPECT_EQ(cb::GetExpIoVer(), cb::ExpIoVersions{});
}

TEST(VersionQuery, PortThatIsNoTerminalGivesUnknownVersion) {
  testsupport::TempBoardRoot root;
  root.Write(cb::kSurfacePort, "plain file");
  EXPECT_EQ(cb::GetCBVer(), "0.0");
}

}  // namespace
