#include "msg/store_changes.h"

#include "logger/logger.h"
#include "platform/installed_hook.h"

namespace msg {
namespace {

// Written at start-up before the doors open, read under the mixer-state lock.
platform::InstalledHook<void(const StoreChange&)> storeChangeObserver;

}  // namespace

bool InstallStoreChangeObserver(std::function<void(const StoreChange&)> observer) {
  if (storeChangeObserver.Install(std::move(observer))) return true;
  LOG_ERROR("Store change observer installed twice, refused");
  return false;
}

void NotifyStoreChange(const StoreChange& change) {
  if (const auto& observer = storeChangeObserver.Get()) observer(change);
}

}  // namespace msg
