#include "media/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fmt/format.h>

#include "board/usb_stick.h"
#include "logger/logger.h"
#include "media/wav_header.h"
#include "platform/board_root.h"

namespace media {
namespace {

constexpr int kMaxNameSuffix = 1000;

bool writeAllAt(int fd, const uint8_t* data, size_t length, off_t offset) {
  while (length > 0) {
    ssize_t n = ::pwrite(fd, data, length, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
    offset += n;
  }
  return true;
}

std::string withSuffix(const std::string& path, int n) {
  if (n == 0) return path;
  const size_t dot = path.rfind(".wav");
  return path.substr(0, dot) + "_" + std::to_string(n) + path.substr(dot);
}

}  // namespace

std::string RecordFileName(std::time_t utc, int64_t timezoneOffsetMs) {
  const std::time_t local = utc + static_cast<std::time_t>(timezoneOffsetMs / 1000);
  std::tm t{};
  ::gmtime_r(&local, &t);
  return fmt::format("{}rec_{:04}-{:02}{:02}-{:02}{:02}{:02}.wav", board::kUsbDir, t.tm_year + 1900, t.tm_mon + 1,
                     t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
}

RecordFile::~RecordFile() { Close(); }

std::string RecordFile::Create() {
  const std::string wanted = path_;
  for (int n = 0; n < kMaxNameSuffix; ++n) {
    const std::string candidate = withSuffix(wanted, n);
    fd_ = ::open(platform::BoardPath(candidate).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      ::fchmod(fd_, 0666);
      path_ = candidate;
      dataBytes_ = 0;
      writeHeader();
      return {};
    }
    if (errno != EEXIST) return std::strerror(errno);
  }
  return "no free name beside " + wanted;
}

void RecordFile::writeHeader() {
  const auto bytes = EncodeWavHeader(InitWavHeader(dataBytes_));
  if (!writeAllAt(fd_, bytes.data(), bytes.size(), 0)) LOG_DEBUG("Write wave header error", std::strerror(errno));
}

bool RecordFile::WritePCM(const uint8_t* data, size_t length) {
  LOG_DEBUG("Write pcm data", length);
  if (fd_ < 0) {
    LOG_DEBUG("Write wave pcm to nil file");
    return false;
  }
  if (!writeAllAt(fd_, data, length, static_cast<off_t>(kWavHeaderSize + dataBytes_))) {
    LOG_DEBUG("Write wave pcm error", path_, std::strerror(errno));
    return false;
  }
  dataBytes_ += length;
  writeHeader();
  ::fdatasync(fd_);
  return true;
}

void RecordFile::Close() {
  if (fd_ < 0) return;
  LOG_DEBUGF("{}", DescribeWavHeader(InitWavHeader(dataBytes_)));
  writeHeader();
  ::fsync(fd_);
  ::close(fd_);
  fd_ = -1;
}

}  // namespace media
