// Dates past January 2038 in the hands of code built with a 32-bit time_t
// (on the board: the C++ runtime, OpenSSL, Paho).
#include "platform/time32_compat.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "../support/temp_board_root.h"

namespace {

TEST(Time32Compat, SecondsRoundTripUntil2106) {
  for (int64_t seconds : {int64_t{0}, int64_t{1761833730}, int64_t{INT32_MAX}, int64_t{INT32_MAX} + 1,
                          int64_t{2209086246}, (int64_t{1} << 32) - 1})
    EXPECT_EQ(platform::WidenTime32(platform::NarrowTime32(seconds)), seconds) << seconds;
  // A monotonic clock's small counts pass unchanged.
  EXPECT_EQ(platform::NarrowTime32(12345), 12345);
  EXPECT_EQ(platform::WidenTime32(12345), 12345);
}

// On the board the C++ runtime's stat failed with EOVERFLOW for such a file,
// so the file looked missing to every std::filesystem check.
TEST(Time32Compat, AFileDatedAfter2038IsSeenByTheStandardLibrary) {
  testsupport::TempBoardRoot root;
  root.Write("/late", "x");
  const timespec times[2] = {{2209086246, 0}, {2209086246, 0}};  // 2040-01-02 03:04:06 UTC
  ASSERT_EQ(::utimensat(AT_FDCWD, root.Path("/late").c_str(), times, 0), 0);
  std::error_code error;
  EXPECT_TRUE(std::filesystem::is_regular_file(root.Path("/late"), error)) << error.message();
  EXPECT_EQ(std::filesystem::file_size(root.Path("/late"), error), 1u) << error.message();
}

}  // namespace
