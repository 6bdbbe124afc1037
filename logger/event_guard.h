// One bad event must not end a task: every task loop hands each event to
// HandleOneEvent, which logs what escaped it and lets the loop go on.
#pragma once

#include <exception>
#include <string_view>
#include <utility>

#include "logger/logger.h"

namespace logger {

// Runs handle(); an exception from it is logged at Error with the task and
// the event's topic or source, and swallowed.
template <class Handle>
void HandleOneEvent(std::string_view task, std::string_view source, Handle&& handle) noexcept {
  try {
    std::forward<Handle>(handle)();
  } catch (const std::exception& e) {
    LOG_ERROR("Event failed in", task, "from", source, e.what());
  } catch (...) {
    LOG_ERROR("Event failed in", task, "from", source, "unknown exception");
  }
}

}  // namespace logger
