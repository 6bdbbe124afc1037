/*
 * Builds a ZIP archive in memory from board files and writes it to its final path in one atomic
 * step. ZipFiles opens an archive over a memory buffer, AddFileToZip registers each file, and
 * zip_close compresses them into that buffer, from which the bytes are then read back. File
 * contents must therefore stay alive in the ZipWriter until the close. A source file that fails
 * ends the adding, but the entries before it are still written.
 */
#include "scene/zip_files.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/board_root.h"
#include "platform/file_util.h"

namespace scene {
namespace {

std::string zipErrorText(const std::string& path, zip_error_t* error) {
  return "zip " + path + ": " + zip_error_strerror(error);
}

// libzip writes no file at all for an archive without entries; readers
// expect the bare end-of-central-directory record instead.
bool writeEmptyArchive(const std::string& path, std::string* error) {
  // The length is given explicitly because construction from the literal alone would stop at the
  // first zero byte.
  static const std::string kEmptyArchive("PK\x05\x06\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 22);
  return platform::WriteFileAtomically(path, kEmptyArchive, 0666, error);
}

}  // namespace

std::optional<std::string> AddFileToZip(ZipWriter& writer, const std::string& filename) {
  const std::string sourcePath = platform::BoardPath(filename);
  std::string readError;
  auto content = platform::ReadFile(sourcePath, &readError);
  if (!content) return readError;
  struct stat st {};
  if (::stat(sourcePath.c_str(), &st) != 0) return "stat " + sourcePath + ": " + std::strerror(errno);
  // zip_source_buffer neither copies nor frees the data with a last argument of 0, so this string
  // must stay at its address until zip_close has read it.
  const std::string& bytes = writer.contents.emplace_back(std::move(*content));

  zip_source_t* source = zip_source_buffer(writer.archive, bytes.data(), bytes.size(), 0);
  if (!source) return zipErrorText(filename, zip_get_error(writer.archive));
  // The entry is named by the board path, not the host path it was read from; SceneImport looks
  // for scenes under that path.
  zip_int64_t index = zip_file_add(writer.archive, filename.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    // The archive takes over the source only when the add succeeds; until then it is ours to free.
    zip_source_free(source);
    return zipErrorText(filename, zip_get_error(writer.archive));
  }
  const auto entry = static_cast<zip_uint64_t>(index);
  zip_set_file_compression(writer.archive, entry, ZIP_CM_DEFLATE, 0);
  zip_file_set_mtime(writer.archive, entry, st.st_mtime, 0);
  // Mode bits go into the upper 16 bits, where entryMode in the unpacker reads them: 0644 is
  // stored as 0x81A40000.
  zip_file_set_external_attributes(writer.archive, entry, 0, ZIP_OPSYS_UNIX,
                                   static_cast<zip_uint32_t>(S_IFREG | (st.st_mode & 0777)) << 16);
  return std::nullopt;
}

namespace {

// The archive's bytes once libzip has written them into its buffer.
std::optional<std::string> bufferBytes(zip_source_t* buffer, std::string* error) {
  zip_stat_t st;
  zip_stat_init(&st);
  // Valid only after zip_close succeeded; the buffer holds no finished archive before that.
  if (zip_source_stat(buffer, &st) != 0 || zip_source_open(buffer) != 0) {
    *error = zipErrorText("archive", zip_source_error(buffer));
    return std::nullopt;
  }
  std::string bytes(static_cast<size_t>(st.size), '\0');
  const zip_int64_t n = zip_source_read(buffer, bytes.data(), st.size);
  zip_source_close(buffer);
  // A short read counts as a failure, so a truncated archive is never returned.
  if (n < 0 || static_cast<zip_uint64_t>(n) != st.size) {
    *error = zipErrorText("archive", zip_source_error(buffer));
    return std::nullopt;
  }
  return bytes;
}

}  // namespace

std::optional<std::string> ZipFiles(const std::string& archivePath, const std::vector<std::string>& files) {
  const std::string finalPath = platform::BoardPath(archivePath);

  // Built in memory and written through the one exclusive temporary file, so
  // nothing planted under a temporary name on the stick is followed.
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* archive = buffer ? zip_open_from_source(buffer, ZIP_TRUNCATE, &error) : nullptr;
  if (!archive) {
    std::string text = zipErrorText(finalPath, &error);
    zip_error_fini(&error);
    // A failed open does not take ownership of the buffer, so it is released here.
    if (buffer) zip_source_free(buffer);
    return text;
  }
  zip_error_fini(&error);
  zip_source_keep(buffer);  // closing the archive must leave its bytes to us

  ZipWriter writer{archive, {}};
  std::optional<std::string> sourceError;
  for (const auto& file : files) {
    sourceError = AddFileToZip(writer, file);
    if (sourceError) break;
  }

  std::string writeError;
  bool written;
  // Reached with no files given, or when the first one could not be added.
  if (zip_get_num_entries(archive, 0) == 0) {
    zip_discard(archive);
    written = writeEmptyArchive(finalPath, &writeError);
  } else if (zip_close(archive) != 0) {
    // The error text is taken before the discard, which frees the archive that a failed zip_close
    // leaves open.
    writeError = zipErrorText(finalPath, zip_get_error(archive));
    zip_discard(archive);
    written = false;
  } else {
    auto bytes = bufferBytes(buffer, &writeError);
    written = bytes && platform::WriteFileAtomically(finalPath, *bytes, 0666, &writeError);
  }
  // Drops the reference kept above; on each path the archive has already given up its own.
  zip_source_free(buffer);
  // A write error outranks a source error, because then there is no new pack at all.
  if (!written) return writeError;
  return sourceError;
}

}  // namespace scene
