/*
 * Plays the media side of the recorder: commands switch recording and playing, and a thread of its
 * own writes numbered PCM blocks into the record pipe at a set pace. OnCommand changes the
 * recording state under mu_ and wakes produce, which recognises a new recording by its session
 * number. The playing state has no lock, so OnCommand, Tick and Stats must be called from one
 * thread.
 */
#include "sim/media_engine.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace sim {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

const std::string kStat = "/_recorder/_stat/";

std::string field(const Json& cmd, const char* key) {
  auto it = cmd.find(key);
  return it != cmd.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

// thread_ is the last member declared, so the other members exist before produce starts using
// them; keep it last.
MediaEngine::MediaEngine(std::string recordPipePath)
    : path_(std::move(recordPipePath)), block_(kBlock), thread_([this] { produce(); }) {}

MediaEngine::~MediaEngine() {
  {
    std::lock_guard lock(mu_);
    quit_ = true;
  }
  wake_.notify_all();
  // Joined before the close, as the producer may still be using fd_.
  thread_.join();
  if (fd_ >= 0) ::close(fd_);
}

void MediaEngine::OnCommand(const Json& cmd) {
  if (!cmd.is_object() || field(cmd, "Module") != "recorder") return;
  const std::string sub = field(cmd, "Submodule"), para = field(cmd, "Para"), value = field(cmd, "Value");
  if (sub == "transport" && (para == "rec" || para == "stopRec")) {
    {
      std::lock_guard lock(mu_);
      if (para == "rec") {
        recording_ = true;
        // A second "rec" without "stopRec" also raises the number, so produce starts again at
        // frame 0.
        ++session_;
        sentBlocks_ = 0;
        ++recordings_;
      } else {
        recording_ = false;
      }
    }
    wake_.notify_all();
  } else if (sub == "stat" && para == "play") {
    playing_ = value == "playing";
    playStart_ = Clock::now();
    nextTimeSync_ = playStart_ + 1s;
  } else if (sub == "transport" && (para == "stop" || para == "pause")) {
    playing_ = false;
  }
}

std::vector<UiAppLife::Report> MediaEngine::Tick(Clock::time_point now) {
  std::vector<UiAppLife::Report> due;
  if (playing_ && now >= nextTimeSync_) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - playStart_).count();
    due.push_back({kStat + "timeSync", std::to_string(seconds)});
    // Steps from the planned time, not from now, so late calls do not shift the schedule. If the
    // first call comes 3.2 s after the start, it and the next two calls each report once.
    nextTimeSync_ += 1s;
  }
  if (completeRequested_.exchange(false)) due.push_back({kStat + "complete", ""});
  return due;
}

void MediaEngine::Configure(double rate, int64_t limit, bool resetMax) {
  {
    std::lock_guard lock(mu_);
    rate_ = rate;
    limit_ = limit;
  }
  if (resetMax) maxWriteNs_ = 0;
  wake_.notify_all();
}

Json MediaEngine::Stats() {
  std::lock_guard lock(mu_);
  int pending = 0;
  if (fd_ >= 0) ::ioctl(fd_, FIONREAD, &pending);
  return {{"recording", recording_},
          {"sentBlocks", sentBlocks_.load()},
          {"recordings", recordings_.load()},
          {"writeErrors", writeErrors_.load()},
          {"maxWriteMs", static_cast<double>(maxWriteNs_.load()) / 1e6},
          {"pending", pending},
          {"playing", playing_}};
}

// The service holds its end open for reading and writing, so this open never
// waits; until the service has made the pipe there is nothing to open.
int MediaEngine::pipeFd() {
  // Read without the lock because only this thread changes fd_ while it runs; the changes below
  // take mu_ for the sake of Stats.
  if (fd_ >= 0) return fd_;
  // Nonblocking only for the open, which fails without a reader. The flag is then cleared, so a
  // full pipe makes writeBlock wait, and that wait is what maxWriteNs_ measures.
  int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::lock_guard lock(mu_);
  fd_ = fd;
  return fd_;
}

bool MediaEngine::writeBlock(uint64_t firstFrame) {
  // A block holds 8192 / 4 = 2048 frames. The second block starts at frame 2048 (0x800), stored as
  // bytes 00 08 00 00.
  for (size_t i = 0; i < kBlock / 4; ++i) {
    const auto counter = static_cast<uint32_t>(firstFrame + i);
    for (int b = 0; b < 4; ++b) block_[i * 4 + b] = static_cast<uint8_t>(counter >> (8 * b));
  }
  const int fd = pipeFd();
  if (fd < 0) return false;
  const auto start = Clock::now();
  size_t done = 0;
  while (done < kBlock) {
    ssize_t n = ::write(fd, block_.data() + done, kBlock - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::lock_guard lock(mu_);
      ::close(fd_);
      // Forgetting the descriptor makes the next attempt open the pipe again.
      fd_ = -1;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  const int64_t took = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
  int64_t seen = maxWriteNs_.load();
  // Keeps the maximum even when Configure resets it meanwhile: a failed exchange reloads seen and
  // compares again.
  while (took > seen && !maxWriteNs_.compare_exchange_weak(seen, took)) {
  }
  return true;
}

void MediaEngine::produce() {
  std::unique_lock lock(mu_);
  uint64_t session = 0, sent = 0;
  Clock::time_point start{};
  for (;;) {
    // With a limit of 3 the thread sleeps after three blocks until a new session starts; the last
    // condition lets that session through although sent is still at the limit.
    wake_.wait(lock, [&] {
      return quit_ || (recording_ && (limit_ < 0 || static_cast<int64_t>(sent) < limit_)) ||
             (recording_ && session != session_);
    });
    if (quit_) return;
    if (session != session_) {
      session = session_;
      sent = 0;
      start = Clock::now();
      continue;
    }
    if (rate_ > 0) {
      // Due times count from the start of the recording, so delays do not add up: at rate 1 the
      // block with sent = 10 is due after 81920 / 176400 = 0.46 s, at rate 2 after half that.
      const auto due = start + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(sent * kBlock / kBytesPerSecond / rate_));
      if (wake_.wait_until(lock, due, [&] { return quit_ || !recording_ || session != session_; })) continue;
    }
    // The write may block, and pipeFd and the error path lock mu_ themselves, so holding it here
    // would deadlock.
    lock.unlock();
    const bool ok = writeBlock(sent * (kBlock / 4));
    lock.lock();
    if (!ok) {
      ++writeErrors_;
      // No reader (the service is gone or not up yet): try again shortly.
      wake_.wait_for(lock, 50ms, [&] { return quit_ || !recording_; });
      // sent is not raised, so the same frame numbers are tried again.
      continue;
    }
    ++sent;
    // A "rec" during the write has already zeroed the counter for its own recording; the old count
    // must not overwrite that.
    if (session == session_) sentBlocks_ = sent;
  }
}

}  // namespace sim
