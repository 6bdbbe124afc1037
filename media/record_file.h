// One recording file on the stick: named from the local time, created
// exclusively, its header kept in step with the PCM actually written.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

namespace media {

// "/mnt/usbhost1/rec_2025-1030-141530.wav" for a file begun at that local
// time; local time is UTC plus timezoneOffsetMs.
std::string RecordFileName(std::time_t utc, int64_t timezoneOffsetMs);

class RecordFile {
 public:
  explicit RecordFile(std::string path) : path_(std::move(path)) {}
  ~RecordFile();
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // Creates the file (the board path of path()) without ever replacing one:
  // when the name is taken, "_1", "_2", ... goes before ".wav" and path()
  // changes to the name used. Writes the header of an empty recording.
  // Empty on success, else the error.
  std::string Create();

  // Appends PCM and then rewrites the header's sizes in place and flushes,
  // so a file cut off later is playable up to here. False on a write error
  // (logged); bytes that failed are not counted.
  bool WritePCM(const uint8_t* data, size_t length);

  // Final sizes, flush, close. Safe to call twice.
  void Close();

  const std::string& path() const { return path_; }
  bool open() const { return fd_ >= 0; }
  uint64_t dataBytes() const { return dataBytes_; }

 private:
  void writeHeader();

  std::string path_;
  int fd_ = -1;
  uint64_t dataBytes_ = 0;
};

}  // namespace media
