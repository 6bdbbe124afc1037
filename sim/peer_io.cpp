/*
 * Gives the peer loops their process setup, JSON output and line-based command input, with
 * unfinished input kept in CommandLines between reads.
 */
#include "sim/peer_io.h"

#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <csignal>

namespace sim {

void BecomePeerProcess() {
  // A test that dies must not leave its peers behind.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  // With SIGPIPE ignored, writing to a pipe without a reader fails with EPIPE, which callers can
  // handle.
  std::signal(SIGPIPE, SIG_IGN);
}

int StopSignals() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  // Unblocked, the signals would end the process before the descriptor reported them.
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  return ::signalfd(-1, &stop, SFD_CLOEXEC);
}

void WriteJsonLine(std::FILE* out, const nlohmann::json& line) {
  // replace keeps dump from throwing on invalid UTF-8.
  std::fputs((line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n").c_str(), out);
  std::fflush(out);
}

bool CommandLines::ReadFrom(int fd, const std::function<void(const std::string&)>& run) {
  char buffer[8192];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n <= 0) return false;
  // A line may arrive in pieces: "a\nb" runs "a" and keeps "b" for the next read.
  pending_.append(buffer, static_cast<size_t>(n));
  size_t newline;
  while ((newline = pending_.find('\n')) != std::string::npos) {
    const std::string line = pending_.substr(0, newline);
    pending_.erase(0, newline + 1);
    if (!line.empty()) run(line);
  }
  return true;
}

}  // namespace sim
