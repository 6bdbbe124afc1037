#include "logger/bounded_log_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "../support/log_capture.h"
#include "../support/temp_board_root.h"
#include "logger/event_guard.h"

namespace {

// The file never passes its bound by more than one line; at the bound it
// moves aside once and writing goes on, on the same descriptor, in a new file.
TEST(BoundedLogFile, MovesAsideAtItsBoundAndStartsAnew) {
  testsupport::TempBoardRoot root;
  const std::string path = root.Path("/log");
  logger::BoundedLogFile log;
  ASSERT_TRUE(log.Open(path, 1000));
  const int fd = log.Fd();
  const std::string line(99, 'x');
  for (int i = 0; i < 35; ++i) {
    log.Append(line + "\n");
    EXPECT_LT(root.Read("/log").size(), 1000u) << i;
  }
  EXPECT_EQ(log.Fd(), fd);
  EXPECT_EQ(root.Read("/log.1").size(), 1000u);  // the last file that reached the bound
  EXPECT_EQ(root.Read("/log").size(), 500u);     // 35 lines: three files of ten, and five
  EXPECT_EQ(root.Read("/log")[0], 'x');          // no hole at the start
}

TEST(EventGuard, AnEventThatThrowsIsLoggedAndTheNextOneRuns) {
  testsupport::LogCapture errors(logger::ErrorLogger);
  int handled = 0;
  const struct {
    const char* source;
    void (*handle)(int&);
  } events[] = {
      {"/client/a/dataChange/_ch1/_input/mute", [](int& n) { ++n; }},
      {"/client/b/dataRequest", [](int&) { throw std::length_error("too long"); }},
      {"uiPutDataPipe", [](int&) { throw 7; }},
      {"/client/c/command/_system/_ui/x", [](int& n) { ++n; }},
  };
  for (const auto& e : events) logger::HandleOneEvent("test loop", e.source, [&] { e.handle(handled); });
  EXPECT_EQ(handled, 2);
  const std::string text = errors.Text();
  EXPECT_NE(text.find("Event failed in test loop from /client/b/dataRequest too long"), std::string::npos) << text;
  EXPECT_NE(text.find("Event failed in test loop from uiPutDataPipe unknown exception"), std::string::npos) << text;
}

}  // namespace
