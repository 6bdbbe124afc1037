/*
 * Runs the export of the board's log and data files against a private board root and reads the
 * resulting zip back with libzip. The tests write the source files, call ExportAllData and compare
 * what the archive holds with what was written. Entries are compared in sequence, so the order of
 * the source list is part of what is checked.
 */
#include "service/export_all_data.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/unit/support/temp_board_root.h"

namespace {

// The order matters: expectedEntries takes its entries from the front of this list, and the
// large-log test finds serviceLog at index 4.
const std::vector<std::string> kSources = {
    "/data/local/tmp/libName",  "/data/local/tmp/logcat",     "/data/local/tmp/logcat_last",
    "/data/local/tmp/autoSave", "/data/local/tmp/serviceLog", "/data/local/tmp/serviceLog_last",
};
constexpr const char* kExport = "/mnt/usbhost1/export.zip";

struct ArchiveEntry {
  std::string name;
  std::string content;
  bool deflated;
  // Compares the compression flag too, so an entry that is stored without deflate fails a test
  // even when its content is right.
  bool operator==(const ArchiveEntry&) const = default;
};

std::vector<ArchiveEntry> readArchive(const std::string& path) {
  int error = 0;
  // ZIP_CHECKCONS adds consistency checks on opening, so a damaged archive is refused here.
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  EXPECT_NE(archive, nullptr) << "zip error " << error;
  // The expectation above has already failed by now, so this empty list cannot pass for a valid
  // empty archive.
  if (!archive) return {};
  std::vector<ArchiveEntry> entries;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &st);
    std::string content(st.size, '\0');
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    EXPECT_EQ(zip_fread(file, content.data(), st.size), static_cast<zip_int64_t>(st.size));
    zip_fclose(file);
    entries.push_back({st.name, content, st.comp_method == ZIP_CM_DEFLATE});
  }
  zip_close(archive);
  return entries;
}

std::vector<ArchiveEntry> expectedEntries(size_t count, const std::string& suffix) {
  std::vector<ArchiveEntry> out;
  for (size_t i = 0; i < count; ++i) out.push_back({kSources[i], "content of " + kSources[i] + suffix, true});
  return out;
}

class ExportAllDataTest : public testing::Test {
 protected:
  // Only the mount directory is made here; the source files are left to the tests, as some need
  // one missing.
  void SetUp() override { std::filesystem::create_directories(root.Path("/mnt/usbhost1")); }
  void writeSources(const std::string& suffix) {
    for (const auto& s : kSources) root.Write(s, "content of " + s + suffix);
  }
  std::vector<std::string> usbDirListing() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(root.Path("/mnt/usbhost1")))
      names.push_back(e.path().filename().string());
    return names;
  }
  testsupport::TempBoardRoot root;
};

TEST_F(ExportAllDataTest, ArchivesTheSixFilesInOrderUnderTheirBoardPaths) {
  writeSources("");
  service::ExportAllData(kExport);
  EXPECT_EQ(readArchive(root.Path(kExport)), expectedEntries(6, ""));
}

TEST_F(ExportAllDataTest, SecondExportReplacesTheFirst) {
  writeSources(" first");
  service::ExportAllData(kExport);
  writeSources(" second");
  service::ExportAllData(kExport);

  EXPECT_EQ(readArchive(root.Path(kExport)), expectedEntries(6, " second"));
  EXPECT_EQ(usbDirListing(), std::vector<std::string>{"export.zip"}) << "no temporary file may stay behind";
}

// autoSave is the fourth source, so the three before it are archived, and the two service logs
// after it are left out although they exist.
TEST_F(ExportAllDataTest, MissingSourceEndsTheArchiveThere) {
  writeSources("");
  std::filesystem::remove(root.Path("/data/local/tmp/autoSave"));
  service::ExportAllData(kExport);
  EXPECT_EQ(readArchive(root.Path(kExport)), expectedEntries(3, ""));
}

// The first export leaves a full archive with old content, so the second must replace it with an
// empty one rather than leave it in place.
TEST_F(ExportAllDataTest, MissingFirstSourceGivesAnEmptyArchive) {
  writeSources(" old");
  service::ExportAllData(kExport);
  std::filesystem::remove(root.Path("/data/local/tmp/libName"));
  service::ExportAllData(kExport);
  EXPECT_EQ(readArchive(root.Path(kExport)), std::vector<ArchiveEntry>{});
}

TEST_F(ExportAllDataTest, LargeLogIsArchivedWhole) {
  writeSources("");
  std::string bigLog;
  // Stops with the first line that brings the log to 3 * 1024 * 1024 = 3145728 bytes or more.
  for (int i = 0; bigLog.size() < 3 * 1024 * 1024; ++i) bigLog += "INFO: line " + std::to_string(i) + "\n";
  root.Write("/data/local/tmp/serviceLog", bigLog);
  service::ExportAllData(kExport);

  const auto entries = readArchive(root.Path(kExport));
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_EQ(entries[4].content, bigLog);
}

}  // namespace
