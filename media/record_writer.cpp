/*
 * Runs posted jobs on one thread, first in, first out; mu_ guards the queue and the stop flag.
 */
#include "media/record_writer.h"

#include <future>

#include "logger/event_guard.h"

namespace media {

// thread_ is declared last, so the lock, queue and flag exist before run() uses them.
RecordWriter::RecordWriter() : thread_([this] { run(); }) {}

RecordWriter::~RecordWriter() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void RecordWriter::Post(std::function<void()> job) {
  {
    std::lock_guard lock(mu_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void RecordWriter::Flush() {
  std::promise<void> done;
  Post([&done] { done.set_value(); });
  done.get_future().wait();
}

void RecordWriter::run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mu_);
      wake_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      // Reached empty only when stopping, so jobs still queued at destruction run first.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Runs without mu_, so a slow job does not block Post.
    logger::HandleOneEvent("record writer", "write job", job);
  }
}

}  // namespace media
