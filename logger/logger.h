// Four levelled line loggers plus the plain standard logger on standard error.
#pragma once

#include <fmt/format.h>

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace logger {

class Logger {
 public:
  Logger(std::string prefix, bool microseconds, bool sourcePosition)
      : prefix_(std::move(prefix)), microseconds_(microseconds), sourcePosition_(sourcePosition) {}

  bool Enabled() const { return fd_.load(std::memory_order_relaxed) >= 0; }
  // -1 discards; otherwise every line goes to this descriptor with one write.
  void SetOutput(int fd) { fd_.store(fd, std::memory_order_relaxed); }
  void Write(const char* file, int line, std::string_view message);

 private:
  std::string prefix_;
  bool microseconds_;
  bool sourcePosition_;
  std::atomic<int> fd_{-1};
  std::mutex mu_;
};

extern Logger ErrorLogger;
extern Logger WarningLogger;
extern Logger InfoLogger;
extern Logger DebugLogger;

// Opens a fresh service log and points the loggers by level; ends the process
// when the log cannot be opened, as nothing could be reported afterwards.
void InitLog(int logLevel, bool logFile);

// Plain standard logger: standard error, date and time until InitLog, then
// time with microseconds only.
void StdLog(std::string_view message);

// Header text of one line, exposed for tests of the line format.
std::string FormatHeader(bool withDate, bool microseconds);

// One operand as the log shows it: bools as true/false, errors as their text.
template <class T>
std::string Operand(const T& value) {
  if constexpr (std::is_same_v<T, bool>) {
    return value ? "true" : "false";
  } else if constexpr (std::is_same_v<T, std::error_code>) {
    return value.message();
  } else {
    return fmt::format("{}", value);
  }
}

template <class... Args>
std::string Join(const Args&... args) {
  std::string out;
  bool first = true;
  ((out.append(first ? "" : " ").append(Operand(args)), first = false), ...);
  return out;
}

}  // namespace logger

// Operands joined by blanks; the message is only built when the level is on.
#define ZR56_LOG(loggerRef, ...)                                                                   \
  do {                                                                                             \
    if ((loggerRef).Enabled()) (loggerRef).Write(__FILE__, __LINE__, ::logger::Join(__VA_ARGS__)); \
  } while (0)
#define ZR56_LOGF(loggerRef, ...)                                                                 \
  do {                                                                                            \
    if ((loggerRef).Enabled()) (loggerRef).Write(__FILE__, __LINE__, ::fmt::format(__VA_ARGS__)); \
  } while (0)

#define LOG_ERROR(...) ZR56_LOG(::logger::ErrorLogger, __VA_ARGS__)
#define LOG_WARN(...) ZR56_LOG(::logger::WarningLogger, __VA_ARGS__)
#define LOG_INFO(...) ZR56_LOG(::logger::InfoLogger, __VA_ARGS__)
#define LOG_DEBUG(...) ZR56_LOG(::logger::DebugLogger, __VA_ARGS__)
#define LOG_INFOF(...) ZR56_LOGF(::logger::InfoLogger, __VA_ARGS__)
#define LOG_DEBUGF(...) ZR56_LOGF(::logger::DebugLogger, __VA_ARGS__)
