// A hook that one feature installs at start-up for another to call. A second
// installation is refused until the first is removed (by installing an empty
// function), so two features cannot silently replace each other's.
#pragma once

#include <functional>
#include <utility>

namespace platform {

template <class Signature>
class InstalledHook {
 public:
  // False, and nothing changes, when another function is installed already.
  bool Install(std::function<Signature> fn) {
    if (fn && fn_) return false;
    fn_ = std::move(fn);
    return true;
  }
  const std::function<Signature>& Get() const { return fn_; }

 private:
  std::function<Signature> fn_;
};

}  // namespace platform
