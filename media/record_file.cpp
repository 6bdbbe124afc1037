/*
 * Writes one WAV recording through a file descriptor, with fd_ and dataBytes_ tracking its
 * progress between calls. Create must succeed before WritePCM accepts data. Each block lands
 * behind the bytes already counted, then the header at offset 0 is rewritten from the new count.
 * Close writes that header a last time and gives up the descriptor.
 */
#include "media/record_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>
#include <cstring>

#include "board/usb_stick.h"
#include "logger/logger.h"
#include "media/wav_header.h"
#include "platform/board_root.h"
#include "platform/file_util.h"

namespace media {
namespace {

constexpr int kMaxNameSuffix = 1000;

// With n = 2, "rec_x.wav" becomes "rec_x_2.wav". For n above 0 the path must contain ".wav", or
// substr throws.
std::string withSuffix(const std::string& path, int n) {
  if (n == 0) return path;
  const size_t dot = path.rfind(".wav");
  return path.substr(0, dot) + "_" + std::to_string(n) + path.substr(dot);
}

}  // namespace

std::string RecordFileName(std::time_t utc, int64_t timezoneOffsetMs) {
  // Any app may set the offset: beyond a day it is nonsense, and the file is
  // named in UTC rather than overflow a 32-bit time_t.
  constexpr int64_t kMaxOffsetMs = int64_t{24} * 3600 * 1000;
  const int64_t offsetSeconds =
      timezoneOffsetMs >= -kMaxOffsetMs && timezoneOffsetMs <= kMaxOffsetMs ? timezoneOffsetMs / 1000 : 0;
  const std::time_t local = static_cast<std::time_t>(static_cast<int64_t>(utc) + offsetSeconds);
  // The offset is already added, so gmtime_r splits the time without applying the board's own
  // zone.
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
    // O_EXCL makes the check for a taken name and the creation one step.
    fd_ = ::open(platform::BoardPath(candidate).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd_ >= 0) {
      ::fchmod(fd_, 0666);
      path_ = candidate;
      dataBytes_ = 0;
      writeHeader();
      return {};
    }
    // Only a taken name moves on to the next suffix; other errors end the search.
    if (errno != EEXIST) return std::strerror(errno);
  }
  return "no free name beside " + wanted;
}

void RecordFile::writeHeader() {
  const auto bytes = EncodeWavHeader(InitWavHeader(dataBytes_));
  if (!platform::WriteAllAt(fd_, bytes.data(), bytes.size(), 0))
    LOG_DEBUG("Write wave header error", std::strerror(errno));
}

bool RecordFile::WritePCM(const uint8_t* data, size_t length) {
  LOG_DEBUG("Write pcm data", length);
  if (fd_ < 0) {
    LOG_DEBUG("Write wave pcm to nil file");
    return false;
  }
  // A failed write leaves dataBytes_ unchanged, so the next block starts again at the same offset.
  if (!platform::WriteAllAt(fd_, data, length, kWavHeaderSize + dataBytes_)) {
    LOG_DEBUG("Write wave pcm error", path_, std::strerror(errno));
    return false;
  }
  dataBytes_ += length;
  // Comes after the PCM, so the sizes never count bytes that were not written.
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
