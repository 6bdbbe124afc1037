/*
 * Unpacks a ZIP archive below a directory while bounding where entries land and how much they
 * write. Unzip opens the source and hands it to an Unpacker, which takes the entries in archive
 * order: it resolves the target path, creates directories, then copies and verifies the bytes. The
 * entries share one byte budget, fixed at construction and reduced by each file completed. The
 * first error stops the run, and the result still lists what was unpacked before it.
 */
#include "scene/unzip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/file_util.h"

namespace scene {
namespace {

namespace fs = std::filesystem;

uint64_t freeSpace(const std::string& dir) {
  struct statvfs vfs {};
  // Zero on failure leaves no budget, so an entry that declares any bytes is refused.
  if (::statvfs(dir.c_str(), &vfs) != 0) return 0;
  return static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

// The entry's permission bits when it was written on a Unix system.
mode_t entryMode(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0 || opsys != ZIP_OPSYS_UNIX)
    return 0666;
  // Unix modes sit in the upper 16 bits: 0x81A40000 gives 0100644, masked to 0644.
  const mode_t mode = (attributes >> 16) & 0777;
  return mode == 0 ? 0666 : mode;
}

class Unpacker {
 public:
  // Normalised and stripped of trailing slashes, since the containment test in entry() compares
  // text against dest_ plus one slash.
  Unpacker(zip_t* archive, std::string dest) : archive_(archive), dest_(fs::path(dest).lexically_normal().string()) {
    while (dest_.size() > 1 && dest_.back() == '/') dest_.pop_back();
    budget_ = std::min(freeSpace(dest_), kMaxArchiveTotal);
  }

  UnzipResult Run() {
    UnzipResult result;
    const zip_int64_t count = zip_get_num_entries(archive_, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
      if (auto error = entry(static_cast<zip_uint64_t>(i), result.written)) {
        result.error = error;
        break;
      }
    }
    return result;
  }

 private:
  std::optional<std::string> entry(zip_uint64_t index, std::vector<std::string>& written) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive_, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
      return std::string("entry ") + std::to_string(index) + ": " + zip_strerror(archive_);
    const std::string name = st.name;
    // Joined as text, as the pack format's absolute entry names require.
    const std::string target = fs::path(dest_ + "/" + name).lexically_normal().string();
    const bool isDir = !name.empty() && name.back() == '/';
    std::string path = target;
    if (isDir) {
      while (path.size() > 1 && path.back() == '/') path.pop_back();
    }
    // The added slash keeps a sibling such as "/d2" from passing for "/d". The size test refuses a
    // name like ".", which normalises to "/d/", the destination itself.
    if (!path.starts_with(dest_ + "/") || path.size() == dest_.size() + 1) return path + ": illegal file path";
    std::error_code ec;
    fs::create_directories(isDir ? fs::path(path) : fs::path(path).parent_path(), ec);
    if (ec) return "mkdir " + path + ": " + ec.message();
    if (!isDir) {
      if (auto error = file(index, st, path)) return error;
    }
    written.push_back(path);
    return std::nullopt;
  }

  std::optional<std::string> file(zip_uint64_t index, const zip_stat_t& st, const std::string& path) {
    // An entry without a stated size counts as 0 bytes, so any content makes copy() fail.
    const uint64_t declared = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    if (declared > kMaxEntrySize) return path + ": entry larger than " + std::to_string(kMaxEntrySize) + " bytes";
    if (declared > budget_) return path + ": entry does not fit the free space";

    zip_file_t* in = zip_fopen_index(archive_, index, 0);
    if (!in) return path + ": " + zip_strerror(archive_);
    // O_NOFOLLOW refuses a link as the last path component. The file stays private at 0600 until
    // its content has been verified.
    int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0) {
      std::string error = "open " + path + ": " + std::strerror(errno);
      zip_fclose(in);
      return error;
    }
    auto error = copy(in, out, declared, st, path);
    zip_fclose(in);
    // fchmod ignores the umask, so the entry's bits apply exactly.
    if (!error) ::fchmod(out, entryMode(archive_, index));
    if (::close(out) != 0 && !error) error = "close " + path + ": " + std::strerror(errno);
    // Also reached when only close failed, since a late write error can surface there.
    if (error) ::unlink(path.c_str());
    return error;
  }

  // Copies the entry's bytes, never more than it declared, and checks them
  // against its CRC.
  std::optional<std::string> copy(zip_file_t* in, int out, uint64_t declared, const zip_stat_t& st,
                                  const std::string& path) {
    char buf[65536];
    uint64_t total = 0;
    uLong crc = crc32(0, nullptr, 0);
    for (;;) {
      zip_int64_t n = zip_fread(in, buf, sizeof buf);
      if (n < 0) return path + ": " + zip_file_strerror(in);
      if (n == 0) break;
      total += static_cast<uint64_t>(n);
      // Tested before writing, so an entry that inflates past its declared size never puts the
      // excess on disk.
      if (total > declared) return path + ": entry longer than it declares";
      crc = crc32(crc, reinterpret_cast<const Bytef*>(buf), static_cast<uInt>(n));
      // write may take only part of the buffer; the loop goes on from the first unwritten byte.
      for (zip_int64_t done = 0; done < n;) {
        ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return "write " + path + ": " + std::strerror(errno);
        done += w;
      }
    }
    if (total != declared) return path + ": entry shorter than it declares";
    if ((st.valid & ZIP_STAT_CRC) && crc != st.crc) return path + ": CRC mismatch";
    // Charged only once the whole entry is verified; a failed entry ends the run, so its bytes
    // need no accounting.
    budget_ -= total;
    return std::nullopt;
  }

  zip_t* archive_;
  std::string dest_;
  uint64_t budget_ = 0;
};

}  // namespace

UnzipResult Unzip(const std::string& src, const std::string& dest) {
  std::string openText;
  const int fd = platform::OpenRegularFile(src, &openText);
  if (fd < 0) return {{}, "zip " + openText};
  int openError = 0;
  zip_t* archive = zip_fdopen(fd, ZIP_RDONLY, &openError);  // owns fd from here on
  // On failure zip_fdopen leaves the descriptor with the caller, hence the close here.
  if (!archive) {
    ::close(fd);
    zip_error_t error;
    zip_error_init_with_code(&error, openError);
    UnzipResult result{{}, "zip " + src + ": " + zip_error_strerror(&error)};
    zip_error_fini(&error);
    return result;
  }
  UnzipResult result = Unpacker(archive, dest).Run();
  // The archive was only read, so it is discarded rather than closed; this also closes fd.
  zip_discard(archive);
  return result;
}

}  // namespace scene
