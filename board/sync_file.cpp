/*
 * Logs the path, runs the sync program and logs the error if that fails.
 */
#include "board/sync_file.h"

#include "logger/logger.h"
#include "platform/board_root.h"

namespace board {

void SyncFile(const std::string& path) {
  LOG_INFO("Sync file", path);
  const auto result = platform::RunProgram("sync", {});
  if (!result.ok) LOG_INFO("Sync file error", result.error);
}

}  // namespace board
