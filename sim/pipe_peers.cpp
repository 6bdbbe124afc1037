/*
 * Plays the far ends of the service's named pipes in one thread, driven by the poll loop in
 * Peers::Run. Frames read from a ReadPipe go through its decoder to emit, which writes them to the
 * record file or standard output; a WritePipe carries meter blocks, application reports and
 * packets from commands the other way. Each pass refreshes the read pipes before polling, since
 * the service may make or replace a FIFO at any moment. Signals, two timers and standard input
 * share the same poll, so the pipes are opened non-blocking to keep one of them from holding up
 * the rest.
 */
#include "sim/pipe_peers.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "dsp/pipes.h"
#include "sim/frame_decoder.h"
#include "sim/media_engine.h"
#include "sim/peer_control.h"
#include "sim/peer_io.h"
#include "sim/root_files.h"
#include "sim/ui_app_life.h"
#include "sim/ui_packet.h"

namespace sim {
namespace {

using Json = nlohmann::json;

// A new FIFO wakes no poll, so the loop looks again at least this often.
constexpr int kRescanMs = 200;
constexpr size_t kMeterBlock = 100;
constexpr long kLifeTickNs = 100 * 1000 * 1000;  // the UI application acts on 100 ms steps

// Without a slash, rfind gives npos, and npos + 1 wraps to 0, which keeps the whole string.
std::string baseName(const char* boardPath) {
  std::string path = boardPath;
  return path.substr(path.rfind('/') + 1);
}

// Tells a remade FIFO from the old one at the same path. While the peer holds the old one open its
// inode cannot be reused, so the new pipe shows a different number.
struct PipeId {
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const PipeId&) const = default;
};

// The FIFO now at path, if there is one.
std::optional<PipeId> fifoAt(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) return std::nullopt;
  return PipeId{st.st_dev, st.st_ino};
}

// A pipe the service writes and the peer reads. Held open for reading and
// writing, so frames are kept while the service opens and closes its end.
struct ReadPipe {
  ReadPipe(std::string n, std::string p) : name(std::move(n)), path(std::move(p)) {}

  std::string name, path;
  int fd = -1;
  PipeId id;
  FrameDecoder decoder;
  uint64_t frames = 0;

  // A new decoder drops a half-received frame, which would otherwise run into the first bytes of
  // the next pipe. frames is kept, so "seq" goes on across a reopening.
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    decoder = {};
  }
  // (Re)opens when the service has made the pipe (anew).
  void Refresh() {
    auto now = fifoAt(path);
    if (fd >= 0 && (!now || !(*now == id))) Close();
    if (fd < 0 && now) {
      // Being a writer too, the peer sees no end of file when the service closes; O_NONBLOCK lets
      // drain stop at an empty pipe. If the open fails, fd stays -1 and the next pass tries again.
      fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      id = *now;
    }
  }
};

// A pipe the peer writes and the service reads. Opened only once the service
// reads it, so nothing is written into a pipe nobody drains.
struct WritePipe {
  WritePipe() = default;
  WritePipe(std::string n, std::string p) : name(std::move(n)), path(std::move(p)) {}

  std::string name, path;
  int fd = -1;
  PipeId id;

  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  // Only lets go of a stale pipe; opening is left to Write.
  void Refresh() {
    auto now = fifoAt(path);
    if (fd >= 0 && (!now || !(*now == id))) Close();
  }
  // Empty on success, else why nothing (or not all) was written.
  std::string Write(const std::string& bytes) {
    Refresh();
    if (fd < 0) {
      auto now = fifoAt(path);
      if (!now) return name + " does not exist";
      // A non-blocking open for writing fails with ENXIO while nobody has the FIFO open for
      // reading.
      fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) return errno == ENXIO ? "no reader on " + name + " yet" : name + ": " + std::strerror(errno);
      id = *now;
    }
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    // A full pipe gives EAGAIN and keeps the descriptor. EPIPE means the reader has left, so the
    // pipe is closed and a later Write must find a reader again.
    if (n < 0) {
      std::string error = name + ": " + std::strerror(errno);
      if (errno == EPIPE) Close();
      return error;
    }
    // A write above PIPE_BUF may be taken in part; that part stays in the pipe although an error
    // is returned.
    if (static_cast<size_t>(n) != bytes.size()) return name + ": short write";
    return {};
  }
};

class Peers {
 public:
  // Opens no pipe yet. reads_ gets its final size here, which Run relies on when it matches poll
  // entries to pipes.
  explicit Peers(const SimOptions& options) : options_(options), meterHz_(options.meterHz) {
    auto read = [&](const char* p) { reads_.emplace_back(baseName(p), RootPath(options.root, p)); };
    if (options.dspPeer) read(dsp::dspCmdPipe);
    if (options.uiPeer) {
      read(dsp::uiDataChangePipe);
      read(dsp::uiCommandPipe);
      read(dsp::uiResponsePipe);
    }
    meter_ = WritePipe(baseName(dsp::dspMeterPipe), RootPath(options.root, dsp::dspMeterPipe));
    data_ = WritePipe(baseName(dsp::uiPutDataPipe), RootPath(options.root, dsp::uiPutDataPipe));
    command_ = WritePipe(baseName(dsp::uiPutCommandPipe), RootPath(options.root, dsp::uiPutCommandPipe));
    // Falls from 0 to -63 and starts over: byte 63 holds -63, byte 64 holds 0 and the last one,
    // byte 99, holds -35.
    for (size_t i = 0; i < kMeterBlock; ++i) block_ += static_cast<char>(-static_cast<int>(i % 64));
    if (options.mediaPeer) media_ = std::make_unique<MediaEngine>(RootPath(options.root, dsp::recordDataPipe));
  }

  int Run() {
    if (!options_.record.empty()) {
      record_ = std::fopen(options_.record.c_str(), "a");
      if (!record_) {
        std::fprintf(stderr, "zr56sim: %s: %s\n", options_.record.c_str(), std::strerror(errno));
        return 1;
      }
    }
    const int signals = StopSignals();
    timer_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    setMeterRate(meterHz_);
    lifeTimer_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (options_.uiPeer) {
      itimerspec every{{0, kLifeTickNs}, {0, kLifeTickNs}};
      ::timerfd_settime(lifeTimer_, 0, &every, nullptr);
    }
    bool stdinOpen = true;

    for (;;) {
      for (auto& pipe : reads_) pipe.Refresh();
      // Entries 0 to 2 are fixed, the read pipes follow from 3, and the life timer is last. poll
      // skips an entry with a negative descriptor, which is how closed input and unread pipes are
      // left out.
      std::vector<pollfd> fds{{signals, POLLIN, 0}, {timer_, POLLIN, 0}, {stdinOpen ? 0 : -1, POLLIN, 0}};
      for (auto& pipe : reads_) fds.push_back({reading(pipe) ? pipe.fd : -1, POLLIN, 0});
      fds.push_back({lifeTimer_, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), kRescanMs) < 0 && errno != EINTR) return 1;
      if (fds[0].revents & POLLIN) return 0;
      for (size_t i = 0; i < reads_.size(); ++i)
        if (fds[3 + i].revents & POLLIN) drain(reads_[i]);
      if (fds[1].revents & POLLIN) meterTick();
      // A closed input may report only POLLHUP. ReadFrom then returns false and the entry is
      // dropped, or poll would keep returning at once; the peers go on without commands.
      if (fds[2].revents & (POLLIN | POLLHUP))
        stdinOpen = commands_.ReadFrom(0, [&](const std::string& line) { run(line); });
      if (fds.back().revents & POLLIN) lifeTick();
    }
  }

 private:
  // Without a record file, frames and replies share standard output as separate lines.
  void emit(const Json& line) { WriteJsonLine(record_ ? record_ : stdout, line); }

  static void reply(const Json& line) { WriteJsonLine(stdout, line); }

  void drain(ReadPipe& pipe) {
    char buffer[65536];
    for (;;) {
      ssize_t n = ::read(pipe.fd, buffer, sizeof buffer);
      if (n <= 0) return;
      for (auto& frame : pipe.decoder.Feed(std::string_view(buffer, static_cast<size_t>(n)))) {
        // Takes no sequence number, so "seq" and the stats count valid frames only.
        if (!frame.error.empty()) {
          emit({{"pipe", pipe.name}, {"error", frame.error}, {"hex", EncodeHex(frame.bytes)}});
          continue;
        }
        Json parsed = Json::parse(frame.payload, nullptr, false);
        // The engine sees a command only when it is drained, so turning "ui-read" off holds it
        // back too.
        if (media_ && pipe.name == "uiCommandPipe") media_->OnCommand(parsed);
        emit({{"pipe", pipe.name},
              {"seq", ++pipe.frames},
              {"length", frame.payload.size()},
              {"payload", frame.payload},
              {"json", parsed.is_discarded() ? Json() : parsed}});
      }
    }
  }

  // A stalled UI application leaves its pipes unread; the DSP always reads.
  bool reading(const ReadPipe& pipe) const { return uiReading_ || pipe.name == baseName(dsp::dspCmdPipe); }

  // Converts a rate into a period: 20 Hz gives 50000000 ns, 0.5 Hz gives 2 s and 0 ns. A zero spec
  // disarms the timer, which covers rate 0 and a run without the DSP peer. The first tick comes
  // one full period after the change.
  void setMeterRate(double hz) {
    meterHz_ = options_.dspPeer ? hz : 0;
    itimerspec spec{};
    if (meterHz_ > 0) {
      const long nanos = static_cast<long>(1e9 / meterHz_);
      spec.it_interval = {nanos / 1000000000L, nanos % 1000000000L};
      spec.it_value = spec.it_interval;
    }
    ::timerfd_settime(timer_, 0, &spec, nullptr);
  }

  void meterTick() {
    // The read clears the expiration count; without it the timer would stay readable and the loop
    // would spin.
    uint64_t expirations = 0;
    if (::read(timer_, &expirations, sizeof expirations) <= 0) return;
    // A steady stream: missed ticks are not made up with a burst.
    if (meter_.Write(block_).empty()) ++meterBlocks_;
    else ++meterDropped_;
  }

  // The UI application reports its state as command packets.
  void lifeTick() {
    uint64_t expirations = 0;
    if (::read(lifeTimer_, &expirations, sizeof expirations) <= 0) return;
    auto reports = life_.Tick(UiAppLife::Clock::now());
    if (media_)
      for (auto& report : media_->Tick(MediaEngine::Clock::now())) reports.push_back(std::move(report));
    // A failed report goes to standard error, which keeps the JSON lines on standard output
    // intact, and is not retried here.
    for (const auto& report : reports) {
      auto packet = EncodeUiPacket(report.key, report.value, "");
      const std::string error = packet ? command_.Write(*packet) : "unencodable";
      if (!error.empty()) std::fprintf(stderr, "zr56sim: app report %s: %s\n", report.key.c_str(), error.c_str());
    }
  }

  WritePipe& rawTarget(const std::string& pipe) {
    return pipe == "data" ? data_ : pipe == "command" ? command_ : meter_;
  }

  // Sends one reply for a command line: an error path returns with its own, the rest reach the
  // answer at the end.
  void run(const std::string& line) {
    std::string error;
    auto cmd = ParsePeerCommand(line, error);
    if (!cmd) return reply({{"reply", "error"}, {"error", error}});
    Json answer = {{"reply", "ok"}, {"cmd", cmd->name}};
    switch (cmd->kind) {
      case PeerCommand::kData:
      case PeerCommand::kCommand:
      case PeerCommand::kRaw: {
        // The meter pipe belongs to the DSP peer, the other two to the UI peer, so the target
        // decides which peer must be running.
        const bool toMeter = cmd->kind == PeerCommand::kRaw && cmd->pipe == "meter";
        if (toMeter ? !options_.dspPeer : !options_.uiPeer)
          return reply({{"reply", "error"},
                        {"cmd", cmd->name},
                        {"error", toMeter ? "the dsp peer is not running" : "the ui peer is not running"}});
        WritePipe& target = cmd->kind == PeerCommand::kData      ? data_
                            : cmd->kind == PeerCommand::kCommand ? command_
                                                                 : rawTarget(cmd->pipe);
        error = target.Write(cmd->bytes);
        if (!error.empty()) return reply({{"reply", "error"}, {"cmd", cmd->name}, {"error", error}});
        answer["bytes"] = cmd->bytes.size();
        break;
      }
      case PeerCommand::kMeter: block_ = cmd->bytes; break;
      case PeerCommand::kMeterHz: setMeterRate(cmd->hz); break;
      case PeerCommand::kPing:
        // Draining before the reply puts the recorded frames ahead of it. Refresh also catches a
        // pipe made since the last pass; pipes paused by "ui-read" are skipped.
        for (auto& pipe : reads_) {
          pipe.Refresh();
          if (pipe.fd >= 0 && reading(pipe)) drain(pipe);
        }
        break;
      case PeerCommand::kUiRead: uiReading_ = cmd->on; break;
      case PeerCommand::kReopen:
        if (!options_.uiPeer)
          return reply({{"reply", "error"}, {"cmd", cmd->name}, {"error", "the ui peer is not running"}});
        data_.Close();
        command_.Close();
        break;
      case PeerCommand::kApp: {
        UiAppLife::Mode mode;
        if (!UiAppLife::ParseMode(cmd->mode, mode))
          return reply({{"reply", "error"}, {"cmd", cmd->name}, {"error", "mode is normal, stall or fail-boot"}});
        life_.SetMode(mode);
        break;
      }
      case PeerCommand::kMedia:
      case PeerCommand::kMediaStats:
      case PeerCommand::kComplete:
        if (!media_) return reply({{"reply", "error"}, {"cmd", cmd->name}, {"error", "the media peer is not running"}});
        if (cmd->kind == PeerCommand::kMedia) media_->Configure(cmd->rate, cmd->limit, cmd->resetMax);
        if (cmd->kind == PeerCommand::kMediaStats) answer["media"] = media_->Stats();
        if (cmd->kind == PeerCommand::kComplete) media_->RequestComplete();
        break;
      case PeerCommand::kStats: {
        Json frames = Json::object();
        for (auto& pipe : reads_) frames[pipe.name] = pipe.frames;
        answer["frames"] = frames;
        answer["meterBlocks"] = meterBlocks_;
        answer["meterDropped"] = meterDropped_;
        break;
      }
    }
    reply(answer);
  }

  const SimOptions& options_;
  double meterHz_;
  std::vector<ReadPipe> reads_;
  WritePipe meter_, data_, command_;
  std::string block_;
  CommandLines commands_;
  std::FILE* record_ = nullptr;
  int timer_ = -1;
  int lifeTimer_ = -1;
  // Initialised from options_, which therefore must stay declared above it.
  UiAppLife life_{RootPath(options_.root, "/sim/calls.log")};
  uint64_t meterBlocks_ = 0, meterDropped_ = 0;
  std::unique_ptr<MediaEngine> media_;
  bool uiReading_ = true;
};

}  // namespace

int RunPipePeers(const SimOptions& options) {
  BecomePeerProcess();
  return Peers(options).Run();
}

}  // namespace sim
