// Records everything pushed on a bounded queue, from a thread of its own, so
// code under test that pushes more than the queue holds does not block.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace testsupport {

template <class Queue>
class QueueRecorder {
 public:
  using Item = std::decay_t<decltype(*std::declval<Queue&>().TryPop())>;

  explicit QueueRecorder(Queue& queue) : queue_(queue), thread_([this] { run(); }) {}
  ~QueueRecorder() {
    stop_ = true;
    thread_.join();
  }
  QueueRecorder(const QueueRecorder&) = delete;
  QueueRecorder& operator=(const QueueRecorder&) = delete;

  // Everything pushed so far, in order; the record starts again empty.
  std::vector<Item> Take() {
    for (;;) {
      {
        std::lock_guard lock(mu_);
        if (queue_.Size() == 0) return std::exchange(items_, {});
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

 private:
  void run() {
    while (!stop_) {
      bool got = false;
      {
        // Pop and record under one lock, so Take never sees an item in between.
        std::lock_guard lock(mu_);
        while (auto item = queue_.TryPop()) {
          items_.push_back(std::move(*item));
          got = true;
        }
      }
      if (!got) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  Queue& queue_;
  std::mutex mu_;
  std::vector<Item> items_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace testsupport
