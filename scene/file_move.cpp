/*
 * Moves a file by copying its bytes, so source and destination may lie on different file systems.
 * MoveFile opens both ends, copyBytes fills the temporary file, and a rename puts it in place once
 * its data is flushed. A failing call leaves its cause in errno, and reason() turns that into text
 * before a later call can overwrite it.
 */
#include "scene/file_move.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_util.h"

namespace scene {
namespace {

std::string reason() { return std::strerror(errno); }

// Copies every byte of in to out; false with errno set on a failure.
bool copyBytes(int in, int out) {
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    // write may take fewer bytes than asked: with n = 65536 and 4096 written, the next call starts
    // at buf + 4096 with 61440 left.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return false;
      done += w;
    }
  }
}

}  // namespace

std::optional<std::string> MoveFile(const std::string& sourcePath, const std::string& destPath,
                                    const std::string& tmpPath) {
  std::string openError;
  int in = platform::OpenRegularFile(sourcePath, &openError);
  if (in < 0) return "Couldn't open source file: " + openError;
  int out = platform::CreateExclusively(tmpPath, 0666);
  if (out < 0) {
    std::string error = "Couldn't open dest file: " + reason();
    ::close(in);
    return error;
  }
  ::fchmod(out, 0666);
  bool copied = copyBytes(in, out) && ::fsync(out) == 0;
  std::string copyError = copied ? "" : reason();
  ::close(in);
  // close can report a write error that surfaced late; an earlier failure keeps its own text.
  if (::close(out) != 0 && copied) {
    copied = false;
    copyError = reason();
  }
  if (copied && ::rename(tmpPath.c_str(), destPath.c_str()) != 0) {
    copied = false;
    copyError = reason();
  }
  // The rename has already happened, so a failed sync leaves both dest and source, and the unlink
  // of tmpPath below finds nothing.
  if (copied && !platform::SyncParentDir(destPath)) {
    copied = false;
    copyError = reason();
  }
  if (!copied) {
    ::unlink(tmpPath.c_str());
    return "Writing to output file failed: " + copyError;
  }
  if (::unlink(sourcePath.c_str()) != 0) return "Failed removing original file: " + reason();
  return std::nullopt;
}

}  // namespace scene
