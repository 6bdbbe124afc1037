/*
 * Runs the sync under a temporary board root, with small shell scripts as the sync program, and
 * reads the outcome from the info log.
 */
#include "board/sync_file.h"

#include <gtest/gtest.h>

#include "tests/unit/support/log_capture.h"
#include "tests/unit/support/temp_board_root.h"

namespace {

class SyncFileTest : public testing::Test {
 protected:
  testsupport::TempBoardRoot root;
  testsupport::LogCapture infoLog{logger::InfoLogger};
};

TEST_F(SyncFileTest, RunsTheBoardSyncWithoutArguments) {
  // Appends its argument count to a file at the root, so the exact match below also proves a
  // single run.
  root.WriteProgram("sync", "echo \"sync $#\" >> \"$(dirname \"$0\")/../calls\"");
  board::SyncFile("/mnt/usbhost1/export.zip");

  EXPECT_EQ(root.Read("/calls"), "sync 0\n");
  EXPECT_NE(infoLog.Text().find("Sync file /mnt/usbhost1/export.zip"), std::string::npos);
  EXPECT_EQ(infoLog.Text().find("Sync file error"), std::string::npos);
}

TEST_F(SyncFileTest, ReportsAFailingSync) {
  root.WriteProgram("sync", "exit 3");
  board::SyncFile("/mnt/usbhost1/a.wav");
  EXPECT_NE(infoLog.Text().find("Sync file error exit status 3"), std::string::npos) << infoLog.Text();
}

TEST_F(SyncFileTest, ReportsAMissingSync) {
  // No program was written under this root, so starting it fails.
  board::SyncFile("/mnt/usbhost1/a.wav");
  EXPECT_NE(infoLog.Text().find("Sync file error exec"), std::string::npos) << infoLog.Text();
}

}  // namespace
