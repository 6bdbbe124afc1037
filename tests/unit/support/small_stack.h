// Runs a piece of a test on a thread with a small stack, as the board's
// threads have: code that recurses once per level of a deep topic then ends
// the test binary instead of passing on the large stack of the main thread.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <stdexcept>

namespace testsupport {

constexpr size_t kSmallStackBytes = 512 * 1024;

inline void RunOnSmallStack(std::function<void()> body) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kSmallStackBytes);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    (*static_cast<std::function<void()>*>(arg))();
    return nullptr;
  };
  const int started = pthread_create(&thread, &attr, run, &body);
  pthread_attr_destroy(&attr);
  if (started != 0) throw std::runtime_error("cannot start a thread");
  pthread_join(thread, nullptr);
}

}  // namespace testsupport
