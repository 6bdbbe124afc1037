/*
 * Builds log lines and writes them to a descriptor. A level logger stays silent until InitLog
 * gives it an output, while StdLog works from the start because it uses standard error. Both mask
 * secrets in the message and end in writeLine, which counts the bytes that went to the service log
 * so that the file can move aside at its bound.
 */
#include "logger/logger.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "logger/bounded_log_file.h"
#include "logger/secret_filter.h"
#include "platform/board_root.h"

namespace logger {

Logger ErrorLogger("ERROR: ", false, true);
Logger WarningLogger("WARN: ", false, true);
Logger InfoLogger("INFO: ", false, true);
Logger DebugLogger("DEBUG: ", true, false);

namespace {

std::atomic<bool> stdLogAfterInit{false};
std::mutex stdLogMu;
BoundedLogFile serviceLog;

std::string_view shortFileName(const char* file) {
  std::string_view f(file);
  auto slash = f.rfind('/');
  return slash == std::string_view::npos ? f : f.substr(slash + 1);
}

void writeLine(int fd, std::string line) {
  if (line.empty() || line.back() != '\n') line.push_back('\n');
  // One write per line keeps lines whole; a failed write is ignored.
  const ssize_t n = ::write(fd, line.data(), line.size());
  // Loggers may write to standard output or standard error instead; only bytes in the service log
  // count towards its bound.
  if (n > 0 && fd == serviceLog.Fd()) serviceLog.Wrote(static_cast<size_t>(n));
}

}  // namespace

std::string FormatHeader(bool withDate, bool microseconds) {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  tm local{};
  localtime_r(&tv.tv_sec, &local);
  std::string out;
  if (withDate) out += fmt::format("{:04}/{:02}/{:02} ", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  out += fmt::format("{:02}:{:02}:{:02}", local.tm_hour, local.tm_min, local.tm_sec);
  // Padded to six digits: 1500 microseconds show as ".001500".
  if (microseconds) out += fmt::format(".{:06}", static_cast<long>(tv.tv_usec));
  out += ' ';
  return out;
}

void Logger::Write(const char* file, int line, std::string_view message) {
  int fd = fd_.load(std::memory_order_relaxed);
  // The descriptor is read once, so the check and the write use the same value even if SetOutput
  // runs in between.
  if (fd < 0) return;
  std::string text = prefix_ + FormatHeader(true, microseconds_);
  if (sourcePosition_) text += fmt::format("{}:{}: ", shortFileName(file), line);
  // Only the message: a short secret must not blank out the time stamp.
  text.append(MaskSecrets(std::string(message)));
  std::lock_guard lock(mu_);
  writeLine(fd, std::move(text));
}

void StdLog(std::string_view message) {
  const bool afterInit = stdLogAfterInit.load();
  std::string text = FormatHeader(!afterInit, afterInit);
  text.append(MaskSecrets(std::string(message)));
  std::lock_guard lock(stdLogMu);
  writeLine(STDERR_FILENO, std::move(text));
}

void InitLog(int logLevel, bool logFile) {
  // Set before the file is opened, so the failure message below already has the later time format.
  stdLogAfterInit = true;

  // The old file is unlinked first, because Open appends and would carry on in it.
  const std::string path = platform::BoardPath("/data/local/tmp/serviceLog");
  ::unlink(path.c_str());
  if (!serviceLog.Open(path)) {
    StdLog(fmt::format("error opening file: open {}: {}", path, std::strerror(errno)));
    // Other tasks may be running: end without running static destructors under them.
    std::_Exit(1);
  }

  const int out = logFile ? serviceLog.Fd() : STDOUT_FILENO;
  // Levels add up: 0 keeps all four silent, 1 gives errors and warnings, 2 adds info and 3 adds
  // debug.
  if (logLevel > 0) {
    ErrorLogger.SetOutput(out);
    WarningLogger.SetOutput(out);
  }
  if (logLevel > 1) InfoLogger.SetOutput(out);
  if (logLevel > 2) DebugLogger.SetOutput(out);
}

}  // namespace logger
