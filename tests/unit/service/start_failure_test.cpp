// A start-up failure ends the process at once: other tasks are running by
// then, and exit handlers or static destructors must not run under them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "../support/temp_board_root.h"
#include "data/persistence.h"
#include "logger/logger.h"

namespace {

// Would end the process with another status if exit handlers ran.
void markExitHandlers() {
  std::atexit([] { std::_Exit(7); });
}

TEST(StartFailure, EndsWithoutExitHandlers) {
  struct Case {
    const char* what;
    std::function<void(const testsupport::TempBoardRoot&)> failingStart;
    const char* message;
  } cases[] = {
      {"service log cannot be opened",
       [](const testsupport::TempBoardRoot& root) {
         std::filesystem::create_directories(root.Path("/data/local/tmp/serviceLog"));
         logger::InitLog(1, true);
       },
       "error opening file"},
      {"accepted auto-save cannot be copied",
       [](const testsupport::TempBoardRoot& root) {
         root.Write(data::autoSavePath, R"({"/_system/_default/dataVersion":"1.0"})");
         root.Write(data::sharedDataDir, "a file where the shared directory belongs");
         data::Setup({});
       },
       "default"},
  };
  for (const auto& c : cases) {
    // The child of the death test works in this root; the test removes it.
    testsupport::TempBoardRoot root;
    EXPECT_EXIT(
        {
          markExitHandlers();
          c.failingStart(root);
        },
        ::testing::ExitedWithCode(1), c.message)
        << c.what;
  }
}

}  // namespace
