// Takes everything a bounded queue holds, without waiting.
#pragma once

#include <vector>

namespace testsupport {

template <class Queue>
auto Drain(Queue& q) {
  std::vector<decltype(q.Pop())> out;
  while (auto v = q.TryPop()) out.push_back(std::move(*v));
  return out;
}

}  // namespace testsupport
