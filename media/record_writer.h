// The recorder's one ordered writer: every touch of the stick during a
// recording (each full half, the rest at a stop or split, the final header,
// the next file of a split) runs here, one job after the other in the order
// posted, so PCM reaches each file in arrival order and a file's last header
// write comes after its last PCM.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace media {

class RecordWriter {
 public:
  RecordWriter();
  ~RecordWriter();
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;

  // Never waits for the stick.
  void Post(std::function<void()> job);

  // Blocks until every job posted before has run (tests only).
  void Flush();

 private:
  void run();

  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace media
