// The archive helpers on hostile and broken input: paths that leave the
// destination, entries too large for the cap or the disk, bad CRCs, modes.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../support/temp_board_root.h"
#include "platform/file_util.h"
#include "scene/file_move.h"
#include "scene/unzip.h"
#include "scene/zip_files.h"

namespace {

namespace fs = std::filesystem;

// The name goes into the archive as given, so a test can use one that is absolute, ends in a slash
// or climbs out of the destination.
struct Entry {
  std::string name;
  std::string content;
  // A 0 differs from -1: the attributes are then written, but with no permission bits.
  int mode = -1;  // -1: no Unix attributes
};

// An archive written by libzip with exactly these names, stored or deflated.
void writeArchive(const std::string& path, const std::vector<Entry>& entries, bool deflate = true) {
  // An ASSERT in here leaves only this function; the calling test records the failure but runs on.
  // ZIP_TRUNCATE lets a test write the same path again in each round of a loop.
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(z, nullptr);
  for (const auto& e : entries) {
    // The last argument 0 leaves the buffer with the caller. libzip reads it only in zip_close, so
    // the entries must live until then.
    zip_source_t* src = zip_source_buffer(z, e.content.data(), e.content.size(), 0);
    zip_int64_t i = zip_file_add(z, e.name.c_str(), src, 0);
    ASSERT_GE(i, 0) << e.name;
    zip_set_file_compression(z, i, deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    // The Unix mode sits in the upper 16 bits of the external attributes, file type included:
    // 04755 becomes 0104755 before the shift.
    if (e.mode >= 0)
      zip_file_set_external_attributes(z, i, 0, ZIP_OPSYS_UNIX, static_cast<zip_uint32_t>(S_IFREG | e.mode) << 16);
  }
  // The entries are read, compressed and written here, so most failures show up only now.
  ASSERT_EQ(zip_close(z), 0);
}

// Gives each test its own root with one archive path and one destination. dest() only builds the
// path: a test that unpacks has to create the directory itself.
class ArchiveTest : public ::testing::Test {
 protected:
  std::string archive() const { return root.Path("/pack.zip"); }
  std::string dest() const { return root.Path("/dest"); }
  // Lists the regular files below the whole root, not only below the destination, as sorted paths
  // without the root prefix. An exact comparison therefore also catches a file that was unpacked
  // to the wrong place; directories do not show.
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(root.Dir()))
      if (e.is_regular_file()) out.push_back(e.path().string().substr(root.Dir().size()));
    std::sort(out.begin(), out.end());
    return out;
  }
  testsupport::TempBoardRoot root;
};

TEST_F(ArchiveTest, ExportedPackRoundTripsUnderItsFullPaths) {
  root.Write("/data/local/tmp/scene/A", R"({"a":"1"})", 0640);
  root.Write("/data/local/tmp/scene/B", std::string(100000, 'b'));
  // ZipFiles takes board paths and finds them below the root by itself, while Unzip is given full
  // paths from archive() and dest(). Both report an error as a value that tests true, so
  // ASSERT_FALSE means success.
  ASSERT_FALSE(scene::ZipFiles("/pack.zip", {"/data/local/tmp/scene/A", "/data/local/tmp/scene/B"}));
  fs::create_directories(dest());
  auto result = scene::Unzip(archive(), dest());
  ASSERT_FALSE(result.error) << *result.error;
  // The written list holds full destination paths in archive order.
  EXPECT_EQ(result.written,
            (std::vector<std::string>{dest() + "/data/local/tmp/scene/A", dest() + "/data/local/tmp/scene/B"}));
  EXPECT_EQ(root.Read("/dest/data/local/tmp/scene/B"), std::string(100000, 'b'));
  struct stat st {};
  ::stat(root.Path("/dest/data/local/tmp/scene/A").c_str(), &st);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// The entry's time goes through libzip's interface as a time_t: past January
// 2038 both sides must agree on its width, on the 32-bit board too.
TEST_F(ArchiveTest, PackEntriesKeepADateAfter2038) {
  root.Write("/data/local/tmp/scene/Late", "{}");
  const timespec times[2] = {{2209086246, 0}, {2209086246, 0}};  // 2040-01-02 03:04:06 UTC
  ASSERT_EQ(::utimensat(AT_FDCWD, root.Path("/data/local/tmp/scene/Late").c_str(), times, 0), 0);
  ASSERT_FALSE(scene::ZipFiles("/pack.zip", {"/data/local/tmp/scene/Late"}));
  int error = 0;
  zip_t* z = zip_open(archive().c_str(), ZIP_RDONLY, &error);
  ASSERT_NE(z, nullptr);
  zip_stat_t st;
  ASSERT_EQ(zip_stat_index(z, 0, 0, &st), 0);
  // zip_discard closes the archive without writing. The numbers in st are copies and stay usable;
  // a name pointer in it would not.
  zip_discard(z);
  ASSERT_TRUE(st.valid & ZIP_STAT_MTIME);
  EXPECT_EQ(static_cast<int64_t>(st.mtime), 2209086246);
}

TEST_F(ArchiveTest, ZipFilesKeepsEntriesBeforeAMissingFile) {
  root.Write("/a", "x");
  // The second "/a" shows that work ends at the missing file: the archive is still completed and
  // readable, but holds "/a" once.
  auto error = scene::ZipFiles("/pack.zip", {"/a", "/missing", "/a"});
  ASSERT_TRUE(error);
  EXPECT_NE(error->find("/missing"), std::string::npos);
  fs::create_directories(dest());
  EXPECT_EQ(scene::Unzip(archive(), dest()).written, std::vector<std::string>{dest() + "/a"});
}

TEST_F(ArchiveTest, PathsLeavingTheDestinationStopTheUnpacking) {
  // The first three names climb above the destination, "a/../../x" by going one level in and two
  // out. The last two resolve to the destination itself and are refused as well.
  for (const std::string bad : {"../x", "/../../x", "a/../../x", "./", "a/../"}) {
    SCOPED_TRACE(bad);
    fs::remove_all(dest());
    fs::create_directories(dest());
    writeArchive(archive(), {{"first", "1"}, {bad, "evil"}, {"after", "2"}});
    auto result = scene::Unzip(archive(), dest());
    ASSERT_TRUE(result.error);
    EXPECT_NE(result.error->find("illegal file path"), std::string::npos) << *result.error;
    // What was unpacked before the bad entry stays and is reported; "after" is never reached.
    EXPECT_EQ(result.written, std::vector<std::string>{dest() + "/first"});
    EXPECT_EQ(files(), (std::vector<std::string>{"/dest/first", "/pack.zip"}));
  }
}

TEST_F(ArchiveTest, AbsoluteNamesLandBelowTheDestination) {
  fs::create_directories(dest());
  // The leading slash is dropped, so "/etc/x" becomes dest()/etc/x. The entry "dir/" makes no
  // regular file and does not appear in files().
  writeArchive(archive(), {{"/etc/x", "1"}, {"dir/", ""}, {"dir/y", "2"}});
  auto result = scene::Unzip(archive(), dest());
  ASSERT_FALSE(result.error) << *result.error;
  EXPECT_EQ(files(), (std::vector<std::string>{"/dest/dir/y", "/dest/etc/x", "/pack.zip"}));
}

TEST_F(ArchiveTest, OversizedEntryIsRefusedAndLeavesNoFile) {
  fs::create_directories(dest());
  // One byte over the cap is the smallest size to be refused. Zeros deflate to very little, so the
  // archive itself stays small.
  writeArchive(archive(), {{"ok", "1"}, {"big", std::string(scene::kMaxEntrySize + 1, '\0')}, {"after", "2"}});
  auto result = scene::Unzip(archive(), dest());
  ASSERT_TRUE(result.error);
  EXPECT_EQ(files(), (std::vector<std::string>{"/dest/ok", "/pack.zip"}));
}

TEST_F(ArchiveTest, CorruptEntryIsRefusedAndLeavesNoPartialFile) {
  fs::create_directories(dest());
  const std::string payload(5000, 'q');
  // Stored, not deflated, so that the payload appears unchanged in the archive and can be found
  // there. Changing one byte of it keeps all lengths right and leaves only the CRC to reveal the
  // damage.
  writeArchive(archive(), {{"ok", "1"}, {"bad", payload}}, /*deflate=*/false);
  std::string bytes = *platform::ReadFile(archive());
  const size_t at = bytes.find(payload);
  ASSERT_NE(at, std::string::npos);
  bytes[at + 100] = 'X';
  root.Write("/pack.zip", bytes);
  auto result = scene::Unzip(archive(), dest());
  ASSERT_TRUE(result.error);
  EXPECT_EQ(files(), (std::vector<std::string>{"/dest/ok", "/pack.zip"}));
}

TEST_F(ArchiveTest, PermissionBitsAreMasked) {
  fs::create_directories(dest());
  writeArchive(archive(), {{"suid", "1", 04755}, {"plain", "2"}, {"zero", "3", 0}});
  ASSERT_FALSE(scene::Unzip(archive(), dest()).error);
  // The set-user-ID bit is dropped from 04755, and a mode of 0 ends as 0666, the same as an entry
  // without attributes. The comparison is exact, so bits taken away by the umask would fail it
  // too.
  for (const auto& [name, mode] :
       std::vector<std::pair<std::string, mode_t>>{{"suid", 0755}, {"plain", 0666}, {"zero", 0666}}) {
    struct stat st {};
    ASSERT_EQ(::stat((dest() + "/" + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode) << name;
  }
}

TEST_F(ArchiveTest, NotAnArchive) {
  root.Write("/pack.zip", "not a zip at all");
  auto result = scene::Unzip(archive(), dest());
  EXPECT_TRUE(result.error);
  EXPECT_TRUE(result.written.empty());
}

// The total is capped by the free space of the destination: a small tmpfs in
// a mount namespace of a child process of its own.
TEST_F(ArchiveTest, EntriesBeyondTheFreeSpaceAreRefused) {
  // Of the 256 KiB mounted below, the first entry takes 100 KiB and the second would need 300 KiB.
  // The archive lies outside dest(), because the mount hides what is in that directory.
  writeArchive(archive(), {{"fits", std::string(100 * 1024, 'a')}, {"toomuch", std::string(300 * 1024, 'b')}});
  fs::create_directories(dest());
  pid_t child = ::fork();
  if (child == 0) {
    // The mounts are made private first; otherwise the tmpfs could propagate back to the parent's
    // namespace. Exit status 3 is kept for a refused setup, which the parent turns into a skip.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", dest().c_str(), "tmpfs", 0, "size=256k") != 0)
      ::_exit(3);
    auto result = scene::Unzip(archive(), dest());
    // A gtest failure recorded in the child would be lost with it, so the verdict travels as the
    // exit status. _exit runs no destructors, which leaves the fixture's directory to the parent.
    const bool ok =
        result.error && result.written.size() == 1 && fs::exists(dest() + "/fits") && !fs::exists(dest() + "/toomuch");
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 3) GTEST_SKIP() << "no right to mount a tmpfs";
  // A child killed by a signal has not exited in this sense and fails the test as well.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(ArchiveTest, MoveFileCopiesThenRemovesTheSource) {
  root.Write("/src", "scene", 0600);
  // The third path is the work file: the copy is built there and then put in place at the
  // destination.
  ASSERT_FALSE(scene::MoveFile(root.Path("/src"), root.Path("/dst"), root.Path("/work")));
  EXPECT_EQ(root.Read("/dst"), "scene");
  EXPECT_FALSE(root.Exists("/src"));
  EXPECT_FALSE(root.Exists("/work"));
  struct stat st {};
  ::stat(root.Path("/dst").c_str(), &st);
  // The destination does not inherit the source's 0600.
  EXPECT_EQ(st.st_mode & 0777, 0666u);

  auto missing = scene::MoveFile(root.Path("/src"), root.Path("/dst2"), root.Path("/work"));
  ASSERT_TRUE(missing);
  // rfind with position 0 tests whether the message starts with this text.
  EXPECT_EQ(missing->rfind("Couldn't open source file: ", 0), 0u) << *missing;
  EXPECT_FALSE(root.Exists("/dst2"));

  root.Write("/src", "kept");
  // The work file's directory is missing, so the copy cannot even begin; the source must survive
  // that.
  auto noDest = scene::MoveFile(root.Path("/src"), root.Path("/nodir/dst"), root.Path("/nodir/work"));
  ASSERT_TRUE(noDest);
  EXPECT_EQ(noDest->rfind("Couldn't open dest file: ", 0), 0u) << *noDest;
  EXPECT_EQ(root.Read("/src"), "kept");

  // The copy cannot be put in place: it is removed again.
  auto notPlaced = scene::MoveFile(root.Path("/src"), root.Path("/nodir/dst"), root.Path("/work"));
  ASSERT_TRUE(notPlaced);
  EXPECT_EQ(notPlaced->rfind("Writing to output file failed: ", 0), 0u) << *notPlaced;
  EXPECT_FALSE(root.Exists("/work"));
  // The source may go only once the destination is in place, so each failure leaves it whole.
  EXPECT_EQ(root.Read("/src"), "kept");
}

// A scene listed while it is being imported, or left by a power cut in the
// middle of the copy, must never be a part of the file.
TEST_F(ArchiveTest, MoveFileNeverShowsAPartOfTheDestination) {
  // 32 MiB keep the copy busy long enough for the polling loop to catch a half-written
  // destination.
  const std::string content(32 * 1024 * 1024, 's');
  root.Write("/src", content);
  const std::string dest = root.Path("/dst");
  std::atomic<bool> done{false};
  std::thread mover([&] {
    EXPECT_FALSE(scene::MoveFile(root.Path("/src"), dest, root.Path("/work")));
    done = true;
  });
  std::vector<off_t> sizesSeen;
  while (!done) {
    struct stat st {};
    // A failing stat is fine, since the destination may not exist yet. Once it does, its full size
    // is the only one allowed.
    if (::stat(dest.c_str(), &st) == 0 && st.st_size != static_cast<off_t>(content.size()))
      sizesSeen.push_back(st.st_size);
  }
  mover.join();
  // The message is evaluated only when the check fails, so front() is not called on an empty
  // vector.
  EXPECT_TRUE(sizesSeen.empty()) << "the destination was seen with " << sizesSeen.front() << " bytes";
  EXPECT_EQ(root.Read("/dst").size(), content.size());
}

}  // namespace
