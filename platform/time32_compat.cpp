// Board build only, compiled without _TIME_BITS=64 so that timespec and
// stat64 have the layouts the 32-bit-time archives use. Linked with
// -Wl,--wrap for each entry point below: only references named by the old
// entry points (theirs) come here; our own code calls the 64-bit ones.
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>

#include <cerrno>
#include <cstdint>

#include "platform/time32_compat.h"

static_assert(sizeof(time_t) == 4, "this file is for the board's 32-bit-time callers");

namespace {

// glibc's own 64-bit timespec on a 32-bit target.
struct Timespec64 {
  int64_t tv_sec;
  int32_t tv_nsec;
  int32_t padding;
};

timespec narrow(const Timespec64& t) { return {platform::NarrowTime32(t.tv_sec), t.tv_nsec}; }

timespec narrow(const statx_timestamp& t) { return {platform::NarrowTime32(t.tv_sec), static_cast<long>(t.tv_nsec)}; }

// Past 2038 glibc's old stat fails with EOVERFLOW, so a file with a late date
// would vanish from the C++ runtime's directory walks and file checks.
int statInto(int dir, const char* path, int flags, struct stat64* out) {
  struct statx x {};
  if (::statx(dir, path, flags, STATX_BASIC_STATS, &x) != 0) return -1;
  *out = {};
  out->st_dev = makedev(x.stx_dev_major, x.stx_dev_minor);
  out->__st_ino = static_cast<__ino_t>(x.stx_ino);
  out->st_ino = x.stx_ino;
  out->st_mode = x.stx_mode;
  out->st_nlink = x.stx_nlink;
  out->st_uid = x.stx_uid;
  out->st_gid = x.stx_gid;
  out->st_rdev = makedev(x.stx_rdev_major, x.stx_rdev_minor);
  out->st_size = static_cast<__off64_t>(x.stx_size);
  out->st_blksize = static_cast<__blksize_t>(x.stx_blksize);
  out->st_blocks = static_cast<__blkcnt64_t>(x.stx_blocks);
  out->st_atim = narrow(x.stx_atime);
  out->st_mtim = narrow(x.stx_mtime);
  out->st_ctim = narrow(x.stx_ctime);
  return 0;
}

}  // namespace

extern "C" {

int __clock_gettime64(clockid_t clock, Timespec64* out);
int __pthread_cond_timedwait64(pthread_cond_t* cond, pthread_mutex_t* mutex, const Timespec64* deadline);

// Past 2038 the old clock_gettime fails and leaves the time unset; Paho then
// waits on a deadline made of whatever was on its stack.
int __wrap_clock_gettime(clockid_t clock, timespec* out) {
  Timespec64 now{};
  if (__clock_gettime64(clock, &now) != 0) return -1;
  *out = narrow(now);
  return 0;
}

// The deadline came from the clock above: widened back, it is the real one.
int __wrap_pthread_cond_timedwait(pthread_cond_t* cond, pthread_mutex_t* mutex, const timespec* deadline) {
  const Timespec64 wide{platform::WidenTime32(deadline->tv_sec), static_cast<int32_t>(deadline->tv_nsec), 0};
  return __pthread_cond_timedwait64(cond, mutex, &wide);
}

int __wrap_stat64(const char* path, struct stat64* out) { return statInto(AT_FDCWD, path, 0, out); }

int __wrap_lstat64(const char* path, struct stat64* out) { return statInto(AT_FDCWD, path, AT_SYMLINK_NOFOLLOW, out); }

int __wrap_fstat64(int fd, struct stat64* out) { return statInto(fd, "", AT_EMPTY_PATH, out); }

}  // extern "C"
