#include "logger/bounded_log_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace logger {

bool BoundedLogFile::Open(const std::string& path, off_t maxBytes) {
  path_ = path;
  maxBytes_ = maxBytes;
  const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  struct stat st {};
  size_.store(::fstat(fd, &st) == 0 ? st.st_size : 0);
  fd_.store(fd);
  return true;
}

void BoundedLogFile::Wrote(size_t n) {
  if (size_.fetch_add(static_cast<off_t>(n)) + static_cast<off_t>(n) >= maxBytes_) moveAside();
}

void BoundedLogFile::Append(std::string_view data) {
  const int fd = Fd();
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a failed log write is ignored
    data.remove_prefix(static_cast<size_t>(n));
    Wrote(static_cast<size_t>(n));
  }
}

void BoundedLogFile::moveAside() {
  std::lock_guard lock(moveMu_);
  if (size_.load() < maxBytes_) return;  // another writer moved it already
  const std::string aside = path_ + ".1";
  ::rename(path_.c_str(), aside.c_str());
  const int fresh = ::open(path_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fresh < 0) {
    // Nowhere to start anew: empty the full file rather than let it grow.
    ::ftruncate(Fd(), 0);
  } else {
    // Same descriptor number, so writers in the middle of a line keep a valid one.
    ::dup3(fresh, Fd(), O_CLOEXEC);
    ::close(fresh);
  }
  size_.store(0);
}

void CopyIntoLog(int fd, BoundedLogFile& log) {
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    log.Append(std::string_view(buf, static_cast<size_t>(n)));
  }
}

}  // namespace logger
