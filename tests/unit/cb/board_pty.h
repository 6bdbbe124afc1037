// A board serial port played by a pseudo-terminal: the board path under the
// test's root links to the pty's device, and a thread answers each request
// the way the firmware would.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/unit/support/temp_board_root.h"

namespace testsupport {

class BoardPty {
 public:
  using Bytes = std::vector<uint8_t>;

  // replies: request command byte -> reply bytes; requests with no entry get none.
  BoardPty(const TempBoardRoot& root, const std::string& boardPath, std::map<uint8_t, Bytes> replies)
      : replies_(std::move(replies)) {
    char name[256];
    termios raw{};
    ::cfmakeraw(&raw);
    if (::openpty(&master_, &slave_, name, &raw, nullptr) != 0) throw std::runtime_error("openpty failed");
    const std::filesystem::path link = root.Path(boardPath);
    std::filesystem::create_directories(link.parent_path());
    std::filesystem::create_symlink(name, link);
    thread_ = std::thread([this] { serve(); });
  }
  ~BoardPty() {
    stop_ = true;
    thread_.join();
    ::close(master_);
    ::close(slave_);
  }
  BoardPty(const BoardPty&) = delete;
  BoardPty& operator=(const BoardPty&) = delete;

  // Every request seen, as the bytes that came in.
  std::vector<Bytes> Requests() {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  void serve() {
    Bytes pending;
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      uint8_t buffer[256];
      ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n <= 0) continue;
      pending.insert(pending.end(), buffer, buffer + n);
      while (pending.size() >= 5) {
        Bytes request(pending.begin(), pending.begin() + 5);
        pending.erase(pending.begin(), pending.begin() + 5);
        {
          std::lock_guard lock(mu_);
          requests_.push_back(request);
        }
        if (auto it = replies_.find(request[3]); it != replies_.end()) [[maybe_unused]]
          ssize_t w = ::write(master_, it->second.data(), it->second.size());
      }
    }
  }

  std::map<uint8_t, Bytes> replies_;
  int master_ = -1, slave_ = -1;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::vector<Bytes> requests_;
  std::thread thread_;
};

}  // namespace testsupport
