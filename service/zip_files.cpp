#include "service/zip_files.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <list>


#include "platform/board_root.h"
#include "platform/file_util.h"

namespace service {
namespace {

std::string zipErrorText(const std::string& path, zip_error_t* error) {
  return "zip " + path + ": " + zip_error_strerror(error);
}

// libzip writes no file at all for an archive without entries; readers
// expect the bare end-of-central-directory record instead.
bool writeEmptyArchive(const std::string& path, std::string* error) {
  static const std::string kEmptyArchive = std::string("PK\x05\x06", 4) + std::string(18, '\0');
  return platform::WriteFileAtomically(path, kEmptyArchive, 0666, error);
}

// Adds one entry whose bytes libzip reads from content when the archive is
// closed; content must outlive zip_close.
std::optional<std::string> addEntry(zip_t* archive, const std::string& name, const std::string& content,
                                    const struct stat& st) {
  zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
  if (!source) return zipErrorText(name, zip_get_error(archive));
  zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(source);
    return zipErrorText(name, zip_get_error(archive));
  }
  const auto entry = static_cast<zip_uint64_t>(index);
  zip_set_file_compression(archive, entry, ZIP_CM_DEFLATE, 0);
  zip_file_set_mtime(archive, entry, st.st_mtime, 0);
  zip_file_set_external_attributes(archive, entry, 0, ZIP_OPSYS_UNIX,
                                   static_cast<zip_uint32_t>(S_IFREG | (st.st_mode & 07777)) << 16);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ZipFiles(const std::string& archivePath, const std::vector<std::string>& files) {
  const std::string finalPath = platform::BoardPath(archivePath);
  const std::string tmpPath = finalPath + ".tmp";

  int openError = 0;
  zip_t* archive = zip_open(tmpPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &openError);
  if (!archive) {
    zip_error_t error;
    zip_error_init_with_code(&error, openError);
    std::string text = zipErrorText(tmpPath, &error);
    zip_error_fini(&error);
    return text;
  }

  // A source is read whole before it is added: the logs grow while they are
  // exported, and an entry must hold exactly the bytes its header describes.
  std::list<std::string> contents;
  std::optional<std::string> sourceError;
  for (const auto& file : files) {
    const std::string sourcePath = platform::BoardPath(file);
    std::string readError;
    auto content = platform::ReadFile(sourcePath, &readError);
    if (!content) {
      sourceError = readError;
      break;
    }
    struct stat st {};
    ::stat(sourcePath.c_str(), &st);
    contents.push_back(std::move(*content));
    if (auto addError = addEntry(archive, file, contents.back(), st)) {
      sourceError = addError;
      break;
    }
  }

  std::string writeError;
  bool written;
  if (zip_get_num_entries(archive, 0) == 0) {
    zip_discard(archive);
    written = writeEmptyArchive(tmpPath, &writeError);
  } else {
    written = zip_close(archive) == 0;
    if (!written) {
      writeError = zipErrorText(tmpPath, zip_get_error(archive));
      zip_discard(archive);
    }
  }
  if (written && std::rename(tmpPath.c_str(), finalPath.c_str()) != 0) {
    writeError = "rename " + finalPath + ": " + std::strerror(errno);
    written = false;
  }
  if (!written) {
    ::unlink(tmpPath.c_str());
    return writeError;
  }
  return sourceError;
}

}  // namespace service
