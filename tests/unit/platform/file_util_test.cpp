/*
 * Runs the platform file helpers on real files below a TempBoardRoot that each test makes for
 * itself. The tests first set up an awkward state, such as a link, a FIFO or a missing path, then
 * call one helper and check both its result and what is on disk afterwards. Failures are expected
 * as a false, a negative descriptor or a filled error_code, so the checks read the error text or
 * code beside the result.
 */
#include "platform/file_util.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "../support/temp_board_root.h"
#include "platform/dir_entries.h"

namespace {

// A name planted where the temporary file goes must neither be written
// through nor stop the write: the link is replaced, what it names is kept.
TEST(FileUtil, AtomicWriteNeverFollowsWhatLiesAtItsTemporaryName) {
  testsupport::TempBoardRoot root;
  root.Write("/victim", "precious");
  struct Case {
    const char* what;
    void (*plant)(const std::string& tmp, const std::string& victim);
  } cases[] = {
      {"symlink",
       [](const std::string& tmp, const std::string& victim) { ASSERT_EQ(::symlink(victim.c_str(), tmp.c_str()), 0); }},
      {"hard link",
       [](const std::string& tmp, const std::string& victim) { ASSERT_EQ(::link(victim.c_str(), tmp.c_str()), 0); }},
      {"stale file",
       [](const std::string& tmp, const std::string&) { testsupport::TempBoardRoot::WriteAt(tmp, "old"); }},
  };
  for (const auto& c : cases) {
    const std::string path = root.Path("/state");
    // The state path plus ".tmp" must be the temporary name WriteFileAtomically uses: with another
    // name the planted file would stay, and the last check of the round would fail. From the
    // second round on /state exists already, so the write also has to replace a file.
    c.plant(path + ".tmp", root.Path("/victim"));
    std::string error;
    EXPECT_TRUE(platform::WriteFileAtomically(path, "new", 0644, &error)) << c.what << ": " << error;
    EXPECT_EQ(root.Read("/state"), "new") << c.what;
    EXPECT_EQ(root.Read("/victim"), "precious") << c.what;
    EXPECT_FALSE(root.Exists("/state.tmp")) << c.what;
  }
}

// A recording grows past 2 GiB and up to 4 GiB: each write lands where it
// was asked, also on a board whose long has 32 bits (the file stays sparse).
TEST(FileUtil, WriteAllAtReachesOffsetsPastTwoAndFourGiB) {
  testsupport::TempBoardRoot root;
  const std::string path = root.Path("/rec.wav");
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  // The first write starts at 2147483646 and its four bytes straddle 2^31. The second starts at
  // 4294967340, which an offset cut to 32 bits would turn into 44.
  for (uint64_t offset : {(uint64_t{1} << 31) - 2, (uint64_t{1} << 32) + 44}) {
    ASSERT_TRUE(platform::WriteAllAt(fd, "PCM!", 4, offset)) << offset << ": " << std::strerror(errno);
    char back[4] = {};
    ASSERT_EQ(::pread(fd, back, 4, static_cast<off_t>(offset)), 4) << offset;
    EXPECT_EQ(std::string(back, 4), "PCM!") << offset;
  }
  struct stat st {};
  ASSERT_EQ(::fstat(fd, &st), 0);
  // The size is the end of the last write: 2^32 + 44 + 4.
  EXPECT_EQ(static_cast<uint64_t>(st.st_size), (uint64_t{1} << 32) + 48);
  ::close(fd);
}

TEST(FileUtil, OpenRegularFileRefusesAtOnceWhatIsNoRegularFile) {
  testsupport::TempBoardRoot root;
  root.Write("/plain", "x");
  ASSERT_EQ(::mkfifo(root.Path("/fifo").c_str(), 0644), 0);  // no writer: a blocking open would hang
  // The link names a regular file and is still refused, so the last path element must not be
  // followed.
  ASSERT_EQ(::symlink(root.Path("/plain").c_str(), root.Path("/link").c_str()), 0);
  std::filesystem::create_directory(root.Path("/dir"));
  struct Case {
    const char* name;
    bool opens;
  } cases[] = {{"/plain", true}, {"/fifo", false}, {"/link", false}, {"/dir", false}, {"/missing", false}};
  for (const auto& c : cases) {
    std::string error;
    const int fd = platform::OpenRegularFile(root.Path(c.name), &error);
    EXPECT_EQ(fd >= 0, c.opens) << c.name;
    if (fd >= 0) ::close(fd);
    else EXPECT_NE(error.find(c.name), std::string::npos) << error;
  }
}

TEST(FileUtil, DirectoryEntriesReportWhyTheyStopped) {
  testsupport::TempBoardRoot root;
  root.Write("/d/a", "");
  root.Write("/d/b", "");
  std::error_code ec;
  EXPECT_EQ(platform::DirectoryEntries(root.Path("/d"), ec).size(), 2u);
  EXPECT_FALSE(ec);
  // One path does not exist, the other is a file. An empty result alone would look like an empty
  // directory, so ec has to tell them apart.
  for (const char* bad : {"/missing", "/d/a"}) {
    EXPECT_TRUE(platform::DirectoryEntries(root.Path(bad), ec).empty()) << bad;
    EXPECT_TRUE(ec) << bad;
  }
}

}  // namespace
