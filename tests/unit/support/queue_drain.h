// Takes everything a bounded queue holds, without waiting.
#pragma once

#include <type_traits>
#include <vector>

namespace testsupport {

template <class Queue>
auto Drain(Queue& q) {
  std::vector<std::decay_t<decltype(*q.TryPop())>> out;
  while (auto v = q.TryPop()) out.push_back(std::move(*v));
  return out;
}

}  // namespace testsupport
