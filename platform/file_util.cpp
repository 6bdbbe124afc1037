/*
 * Wraps POSIX file calls so that short and interrupted transfers are continued and failures come
 * back as a result or an error text. A state file is replaced in a fixed order: write a temporary
 * file, flush it, rename it over the target, then flush the directory. Error texts are built from
 * errno, so they must be made before another call can change it.
 */
#include "platform/file_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// Files on the stick may pass 2 GiB: the board build must use 64-bit offsets.
static_assert(sizeof(off_t) == 8, "build with -D_FILE_OFFSET_BITS=64");

namespace platform {
namespace {

std::string errText(const char* op, const std::string& path) {
  return std::string(op) + " " + path + ": " + std::strerror(errno);
}

// Drops what was written and goes on with the rest: if 4 of 10 bytes are taken, the next round
// writes 6. On failure errno is left for the caller's message.
bool writeAll(int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    content.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

std::optional<std::string> ReadFile(const std::string& path, std::string* error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = errText("open", path);
    return std::nullopt;
  }
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (error) *error = errText("read", path);
      ::close(fd);
      return std::nullopt;
    }
    // Zero means end of file; an empty file therefore yields an empty string, not nullopt.
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

bool WriteFileAtomically(const std::string& path, std::string_view content, mode_t mode, std::string* error) {
  return WriteFileAtomicallyVia(path, path + ".tmp", content, mode, error);
}

// Here error must not be null, unlike in the other helpers.
int OpenRegularFile(const std::string& path, std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    *error = errText("open", path);
    return -1;
  }
  // Asks about the opened descriptor rather than the name, so the answer holds even if the name is
  // replaced meanwhile.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = S_ISREG(st.st_mode) ? errText("stat", path) : path + ": not a regular file";
    ::close(fd);
    return -1;
  }
  return fd;
}

int CreateExclusively(const std::string& path, mode_t mode) {
  // O_EXCL makes the open fail on any existing name, a link included, rather than reuse it.
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::open(path.c_str(), kFlags, mode);
  // Left over from a crash, or planted: remove the name itself (a link is
  // removed, not what it points to) and create it anew, once.
  if (fd < 0 && errno == EEXIST && ::unlink(path.c_str()) == 0) fd = ::open(path.c_str(), kFlags, mode);
  return fd;
}

bool WriteFileAtomicallyVia(const std::string& path, const std::string& tmp, std::string_view content, mode_t mode,
                            std::string* error) {
  // The umask can strip bits here (0666 under 022 gives 0644); the fchmod below sets the mode in
  // full.
  int fd = CreateExclusively(tmp, mode);
  if (fd < 0) {
    if (error) *error = errText("open", tmp);
    return false;
  }
  // The flush must come before the rename, or a power cut could leave the final name on incomplete
  // content.
  bool ok = writeAll(fd, content) && ::fsync(fd) == 0;
  if (!ok && error) *error = errText("write", tmp);
  ::fchmod(fd, mode);
  ::close(fd);
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
    if (error) *error = errText("rename", path);
    ok = false;
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  // The new content is safe only once the directory entry pointing at it is.
  if (!SyncParentDir(path)) {
    // The rename has already happened: false here means the new content is in place but may not
    // survive a power cut.
    if (error) *error = errText("sync directory of", path);
    return false;
  }
  return true;
}

bool SyncParentDir(const std::string& path) {
  const size_t slash = path.rfind('/');
  // "state" gives ".", "/state" gives "/", and "/a/state" gives "/a".
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int rc;
  do {
    rc = ::fsync(fd);
  } while (rc != 0 && errno == EINTR);
  // close may overwrite errno, which callers use for their message.
  const int saved = errno;
  ::close(fd);
  errno = saved;
  // A file system that cannot flush a directory has nothing more to offer.
  return rc == 0 || saved == EINVAL;
}

bool CopyFile(const std::string& src, const std::string& dst, mode_t mode, std::string* error) {
  auto content = ReadFile(src, error);
  if (!content) return false;
  // The source is fully in memory before dst is emptied, so a failed read leaves dst untouched. A
  // failed write leaves it incomplete.
  int fd = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) {
    if (error) *error = errText("open", dst);
    return false;
  }
  bool ok = writeAll(fd, *content);
  if (!ok && error) *error = errText("write", dst);
  ::close(fd);
  return ok;
}

int MakeDir(const std::string& path, mode_t mode) {
  int rc;
  do {
    rc = ::mkdir(path.c_str(), mode);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

std::optional<std::string> RemoveFile(const std::string& path) {
  if (::unlink(path.c_str()) == 0) return std::nullopt;
  return errText("remove", path);
}

bool FileExists(const std::string& path) {
  struct stat st {};
  // stat follows links, so a link to a missing target counts as absent, as does any path that
  // cannot be examined.
  return ::stat(path.c_str(), &st) == 0;
}

bool WriteAllAt(int fd, const void* data, size_t length, uint64_t offset) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (length > 0) {
    // pwrite leaves the descriptor's own position alone. If 60 of 100 bytes go out at offset 4096,
    // the next round writes 40 at 4156.
    const ssize_t n = ::pwrite(fd, bytes, length, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    length -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

}  // namespace platform
