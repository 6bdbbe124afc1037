/*
 * Checks the text the loggers write and when the operands of a log line are evaluated. A logger is
 * pointed at the write end of a pipe, writes, and is switched off with descriptor -1; closeAndRead
 * then collects the output. Nothing reads the pipe until writing is over, so a test's output must
 * fit in the pipe's buffer.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "logger/logger.h"

namespace {

// Closes the pipe's write end and returns what was written to it.
std::string closeAndRead(const int fds[2]) {
  // The write end must be closed first: read reports the end of data only when no writer is left,
  // and the loop below would otherwise block.
  close(fds[1]);
  std::string out;
  char buf[512];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  return out;
}

// Captures what one logger writes through a pipe.
std::string captureLine(logger::Logger& log, std::string_view message) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  log.SetOutput(fds[1]);
  // The directory is passed on purpose, as the expected lines show only source_file.cpp.
  log.Write("/some/dir/source_file.cpp", 42, message);
  // Detached before closeAndRead closes the descriptor, so the logger keeps no closed descriptor.
  log.SetOutput(-1);
  return closeAndRead(fds);
}

TEST(Logger, LineFormats) {
  // Patterns on our own fixed test output only.
  const struct {
    logger::Logger* log;
    // Debug lines differ from the other three: they carry microseconds but no file name or line
    // number.
    const char* pattern;
  } cases[] = {
      {&logger::InfoLogger, R"(INFO: \d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} source_file\.cpp:42: hello world\n)"},
      {&logger::ErrorLogger, R"(ERROR: \d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} source_file\.cpp:42: hello world\n)"},
      {&logger::WarningLogger, R"(WARN: \d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} source_file\.cpp:42: hello world\n)"},
      {&logger::DebugLogger, R"(DEBUG: \d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\.\d{6} hello world\n)"},
  };
  for (const auto& c : cases) {
    const std::string line = captureLine(*c.log, "hello world");
    EXPECT_TRUE(std::regex_match(line, std::regex(c.pattern))) << line;
  }
}

// A message that already ends in a newline must not get a second one.
TEST(Logger, OneNewlinePerLine) {
  const std::string line = captureLine(logger::InfoLogger, "ZR56 service 0.4.2\n");
  EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
}

// A disabled logger neither builds its line nor writes; an enabled one does both.
TEST(Logger, OperandsBuiltOnlyWhenEnabled) {
  for (const bool enabled : {false, true}) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    logger::DebugLogger.SetOutput(enabled ? fds[1] : -1);
    int built = 0;
    // The counter shows whether the macro evaluated its operand, which the output alone could not
    // tell.
    const auto operand = [&] {
      ++built;
      return "costly";
    };
    LOG_DEBUG("line", operand());
    logger::DebugLogger.SetOutput(-1);
    const std::string out = closeAndRead(fds);
    EXPECT_EQ(built, enabled ? 1 : 0) << enabled;
    EXPECT_EQ(out.find("line costly\n") != std::string::npos, enabled) << out;
  }
}

TEST(Logger, OperandsJoinedByBlanks) {
  EXPECT_EQ(logger::Join("Mqtt broker enable", true, "Dsp enable", false), "Mqtt broker enable true Dsp enable false");
  // An empty operand still gets its separating blank, here at the end and below at the start.
  EXPECT_EQ(logger::Join("Get data", "/_ch1/_x/y", std::string()), "Get data /_ch1/_x/y ");
  EXPECT_EQ(logger::Join("", "x"), " x");
  EXPECT_EQ(logger::Join("Count", 3, 0.5), "Count 3 0.5");
}

}  // namespace
