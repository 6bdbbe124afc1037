/*
 * Runs CheckUsbStorage() on prepared mount tables and checks that its return value, the store
 * entry and the one queued UI command agree. Each entry of kCases becomes a test that writes its
 * table as /proc/self/mounts below a temporary board root. The store and the command queue are
 * shared by the process, so the fixture clears what a former test may have left.
 */
#include "system_state/usb_state.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "data/state_lock.h"
#include "data/store.h"
#include "dsp/queues.h"
#include "tests/unit/support/temp_board_root.h"

namespace {

constexpr const char* kStatKey = "/_system/_default/usbMassStorageStat";

const std::string kOrdinaryMounts =
    "/dev/root / ext4 ro,relatime 0 0\n"
    "proc /proc proc rw,relatime 0 0\n"
    "tmpfs /data/local/tmp/data tmpfs rw,relatime 0 0\n";

struct MountCase {
  const char* name;
  std::optional<std::string> table;  // nullopt: no mount table file
  bool mounted;
};

// Only the second field counts, and it must equal /mnt/usbhost1 after octal escapes are decoded:
// \057 is a slash and gives a match, \040 adds a blank and does not.
const MountCase kCases[] = {
    {"noStick", kOrdinaryMounts, false},
    {"stick", kOrdinaryMounts + "/dev/sda1 /mnt/usbhost1 vfat rw,relatime 0 0\n", true},
    {"stickAsLastLineWithoutNewline", kOrdinaryMounts + "/dev/sda1 /mnt/usbhost1 vfat rw 0 0", true},
    {"mountPointWithOneMoreCharacter", kOrdinaryMounts + "/dev/sda1 /mnt/usbhost1x vfat rw 0 0\n", false},
    {"mountPointBelowTheUsbDir", kOrdinaryMounts + "/dev/sda1 /mnt/usbhost1/a vfat rw 0 0\n", false},
    {"deviceNamedLikeTheMountPoint", "/mnt/usbhost1 /media vfat rw 0 0\n", false},
    {"escapedBlankInMountPoint", kOrdinaryMounts + "/dev/sda1 /mnt/usbhost1\\040 vfat rw 0 0\n", false},
    {"escapedSlashDecodesToTheMountPoint", "/dev/sda1 /mnt\\057usbhost1 vfat rw 0 0\n", true},
    {"emptyTable", "", false},
    {"noTable", std::nullopt, false},
};

class CheckUsbStorageTest : public testing::TestWithParam<MountCase> {
 protected:
  void SetUp() override {
    while (dsp::ChanWriteUiCmd.TryPop()) {
    }
    data::DataKVMap.erase(kStatKey);
  }
  void TearDown() override {
    while (dsp::ChanWriteUiCmd.TryPop()) {
    }
  }
  testsupport::TempBoardRoot root;
};

TEST_P(CheckUsbStorageTest, StoresAndAnnouncesTheResult) {
  const MountCase& c = GetParam();
  // An empty string still creates a file; only nullopt leaves the table out.
  if (c.table) root.Write("/proc/self/mounts", *c.table);
  const std::string expected = c.mounted ? "true" : "false";

  bool result;
  {
    // The lock is held for the check and for reading the store afterwards.
    data::MixerStateGuard lock(data::MixerStateMutex);
    result = system_state::CheckUsbStorage();
    EXPECT_EQ(data::DataKVMap[kStatKey], expected);
  }
  EXPECT_EQ(result, c.mounted);

  // Fatal on failure, because the next line dereferences the popped command.
  ASSERT_EQ(dsp::ChanWriteUiCmd.Size(), 1u);
  const auto cmd = *dsp::ChanWriteUiCmd.TryPop();
  EXPECT_EQ(cmd.Client, "dm");
  EXPECT_EQ(cmd.Module, "system");
  EXPECT_EQ(cmd.Submodule, "default");
  EXPECT_EQ(cmd.Para, "usbMassStorageStat");
  EXPECT_EQ(cmd.Value, expected);
}

INSTANTIATE_TEST_SUITE_P(MountTables, CheckUsbStorageTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
