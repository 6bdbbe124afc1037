/*
 * Plays the firmware of the surface and bridge boards over pseudo-terminals, in one thread around
 * the poll loop in Run. Bytes from the service gather in Pty::pending; surfaceBytes or bridgeBytes
 * cuts them into frames, records them through emit and answers where a frame calls for it.
 * Commands from standard input change the simulated controls or write straight to a port. A
 * changed control is not sent at once: it shows in a following input frame, and those go out only
 * in answer to a state frame with a good checksum.
 */
#include "sim/serial_peers.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "sim/peer_control.h"
#include "sim/peer_io.h"
#include "sim/root_files.h"
#include "sim/surface_frames.h"

namespace sim {
namespace {

using Json = nlohmann::json;

constexpr int kTapFrames = 3;
// Less than half of the 128 counter values, so a reader can tell the direction of a turn from two
// counts.
constexpr int kMaxStepsPerFrame = 50;

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

std::string hex(const Bytes& bytes) { return EncodeHex(std::string(bytes.begin(), bytes.end())); }

// One pseudo-terminal: the board's end is the master; the service opens the
// slave through the link under the root. The simulator keeps a slave handle
// of its own so the master never sees a hang-up while the service reopens.
struct Pty {
  std::string name;
  int master = -1;
  int slave = -1;
  Bytes pending;

  void Open(const std::string& root, const char* boardPath) {
    // The slave can be opened only after grantpt and unlockpt, hence the order. O_NOCTTY keeps the
    // terminal from becoming the simulator's controlling one.
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
      throw std::runtime_error(std::string("pseudo-terminal: ") + std::strerror(errno));
    const std::string device = ::ptsname(master);
    slave = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    const std::filesystem::path link = RootPath(root, boardPath);
    std::filesystem::create_directories(link.parent_path());
    // create_symlink fails on an existing name, so a link left by an earlier run is removed first.
    std::filesystem::remove(link);
    std::filesystem::create_symlink(device, link);
  }
  bool Write(const Bytes& bytes) const {
    return ::write(master, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  // The firmware's end goes away: the service's writes fail from now on.
  void HangUp() {
    ::close(master);
    ::close(slave);
    // -1 makes poll skip the port and marks it as not running for later commands; the link under
    // the root stays.
    master = slave = -1;
    pending.clear();
  }
};

class SerialPeers {
 public:
  explicit SerialPeers(const SimOptions& options) : options_(options) {}

  int Run() {
    if (!options_.record.empty() && !(record_ = std::fopen(options_.record.c_str(), "a"))) {
      std::fprintf(stderr, "zr56sim: %s: %s\n", options_.record.c_str(), std::strerror(errno));
      return 1;
    }
    try {
      if (options_.surfacePeer) surface_.Open(options_.root, "/dev/ttyS2");
      if (options_.bridgePeer) bridge_.Open(options_.root, "/dev/ttyS1");
    } catch (const std::exception& e) {
      std::fprintf(stderr, "zr56sim: %s\n", e.what());
      return 1;
    }
    const int signals = StopSignals();
    bool stdinOpen = true;
    // Sent after the links exist, so a test that waits for this line can open the ports.
    reply({{"reply", "ready"}});
    for (;;) {
      pollfd fds[] = {{signals, POLLIN, 0},
                      {stdinOpen ? 0 : -1, POLLIN, 0},
                      {surface_.master, POLLIN, 0},
                      {bridge_.master, POLLIN, 0}};
      if (::poll(fds, 4, -1) < 0 && errno != EINTR) return 1;
      if (fds[0].revents & POLLIN) return 0;
      if (fds[1].revents & (POLLIN | POLLHUP))
        stdinOpen = commands_.ReadFrom(0, [&](const std::string& line) { reply(run(line)); });
      if (fds[2].revents & POLLIN) readPort(surface_, &SerialPeers::surfaceBytes);
      if (fds[3].revents & POLLIN) readPort(bridge_, &SerialPeers::bridgeBytes);
    }
  }

 private:
  void emit(Json line) {
    line["t"] = now();
    WriteJsonLine(record_ ? record_ : stdout, line);
  }

  static void reply(const Json& line) { WriteJsonLine(stdout, line); }

  void readPort(Pty& pty, void (SerialPeers::*handle)(Pty&)) {
    uint8_t buffer[4096];
    // A "hangup" command in the same pass may have closed the port after poll reported it; the
    // read on -1 then fails and nothing is handled. Otherwise the new bytes join those left from
    // earlier reads, as a frame may arrive in pieces.
    const ssize_t n = ::read(pty.master, buffer, sizeof buffer);
    if (n <= 0) return;
    pty.pending.insert(pty.pending.end(), buffer, buffer + n);
    (this->*handle)(pty);
  }

  // Drops bytes up to the next frame head, recording them.
  void skipGarbage(Pty& pty, const char* peer) {
    // Starts at 1 because the caller has already rejected what begins at 0, so at least one byte
    // goes and the caller's loop advances. With 5A 5A 5A 26 the first byte is dropped and the head
    // is found at index 1.
    size_t at = 1;
    while (at + 1 < pty.pending.size() && !(pty.pending[at] == 0x5A && pty.pending[at + 1] == 0x5A)) ++at;
    if (at + 1 >= pty.pending.size()) at = pty.pending.size();
    Bytes garbage(pty.pending.begin(), pty.pending.begin() + at);
    pty.pending.erase(pty.pending.begin(), pty.pending.begin() + at);
    emit({{"peer", peer}, {"kind", "error"}, {"error", "not a frame"}, {"hex", hex(garbage)}});
  }

  // Takes a whole frame of size bytes off the front, if it is all there.
  static std::optional<Bytes> take(Pty& pty, size_t size) {
    // Leaves pending untouched while the frame is incomplete, so the handler can return and try
    // again after the next read.
    if (pty.pending.size() < size) return std::nullopt;
    Bytes frame(pty.pending.begin(), pty.pending.begin() + size);
    pty.pending.erase(pty.pending.begin(), pty.pending.begin() + size);
    return frame;
  }

  static bool atHead(const Pty& pty) {
    return pty.pending.size() < 2 || (pty.pending[0] == 0x5A && pty.pending[1] == 0x5A);
  }

  // The request is recorded first, valid or not. Byte 4 must be the complement of the command, so
  // 0x80 needs 0x7F; otherwise there is no reply. The port decides the payload, and 0x82 is
  // answered on the bridge only.
  void answerVersion(Pty& pty, const char* peer, const Bytes& request) {
    const uint8_t command = request[3];
    emit({{"peer", peer}, {"kind", "version"}, {"command", command}});
    if (request[4] != static_cast<uint8_t>(~command)) return;
    if (command == 0x80) pty.Write(WriteVersionReply(command, &pty == &surface_ ? Bytes{1, 2} : Bytes{3, 1}));
    else if (command == 0x82 && &pty == &bridge_) pty.Write(WriteVersionReply(command, {1, 0, 2, 7, 0, 12, 255, 3}));
  }

  // Takes frames off the front until one is incomplete. Three bytes are needed to choose the
  // length: 0x01 means 5 bytes, 0x26 means 44. A head with another third byte is skipped as
  // garbage.
  void surfaceBytes(Pty& pty) {
    for (;;) {
      if (pty.pending.size() < 3) return;
      if (!atHead(pty)) {
        skipGarbage(pty, "surface");
        continue;
      }
      const uint8_t third = pty.pending[2];
      if (third == 0x01) {
        auto request = take(pty, 5);
        if (!request) return;
        answerVersion(pty, "surface", *request);
      } else if (third == 0x26) {
        auto frame = take(pty, 44);
        if (!frame) return;
        stateFrame(*frame);
      } else {
        skipGarbage(pty, "surface");
      }
    }
  }

  void stateFrame(const Bytes& frame) {
    const auto view = ReadStateFrame(frame);
    // A frame with a bad checksum is recorded but gets no input frame, so taps and encoder steps
    // wait for the next good one.
    if (!view->checksumOk) {
      ++badStateFrames_;
      emit({{"peer", "surface"}, {"kind", "error"}, {"error", "checksum"}, {"hex", hex(frame)}});
      return;
    }
    Json faders = Json::array();
    for (int i = 0; i < kSurfaceFaders; ++i) faders.push_back({view->faderTarget[i], view->faderMove[i]});
    emit({{"peer", "surface"},
          {"kind", "state"},
          {"seq", ++stateFrames_},
          {"leds", view->litLeds},
          {"lamp", view->encoderLamp},
          {"faders", faders},
          {"meters", view->stripMeters},
          {"master", {view->masterLeft, view->masterRight}}});
    answer();
  }

  // One input frame per state frame, in the chosen reply mode.
  void answer() {
    // Runs before the frame is built, so this step is in it. In mode "none" the steps are used up
    // although nothing is sent.
    advanceEncoder();
    Bytes frame = WriteInputFrame(controls_);
    if (replyMode_ == "none") return;
    // "short" keeps the first 17 bytes. In "badsum" the XOR with a nonzero value is sure to change
    // byte 29, whatever it held.
    if (replyMode_ == "short") frame.resize(17);
    if (replyMode_ == "badsum") frame[29] ^= 0x5A;
    if (replyMode_ == "garbage") frame = Bytes{0x13, 0x5A, 0x00, 0xFF, 0x37, 0x5A, 0x5A, 0x26, 0x01};
    if (surface_.Write(frame)) ++inputFrames_;
    // Comes after the frame is built, so that frame still shows the button as pressed. Mode "none"
    // returns earlier and does not count towards a tap.
    releaseTapped();
  }

  // Large turns are spread over frames: from count 100 with 120 steps pending, the next counts are
  // 22, 72 and 92. Masking with 0x7F wraps negative results too: 10 - 50 = -40 becomes 88.
  void advanceEncoder() {
    const int step = std::max(-kMaxStepsPerFrame, std::min(kMaxStepsPerFrame, pendingSteps_));
    pendingSteps_ -= step;
    controls_.encoderCount = (controls_.encoderCount + step) & 0x7F;
  }

  // A tap sets the counter to 3, so three input frames show the button pressed and the fourth
  // shows it released. A counter of 0 leaves a held button alone.
  void releaseTapped() {
    for (int i = 0; i < kSurfaceButtons; ++i) {
      if (tapFrames_[i] > 0 && --tapFrames_[i] == 0) controls_.pressed[i] = false;
    }
  }

  void bridgeBytes(Pty& pty) {
    for (;;) {
      if (pty.pending.empty()) return;
      // Tested before the 5A 5A check below, which would record these bytes as "raw". Without an
      // answer they stay in pending and are looked at again after the next read.
      if (pty.pending.size() >= 2 && pty.pending[0] == 0xAB && pty.pending[1] == 0xAB) {
        auto answer = ReadRs485Answer(pty.pending);
        if (!answer) return;
        const Bytes bytes(pty.pending.begin(), pty.pending.begin() + answer->size);
        pty.pending.erase(pty.pending.begin(), pty.pending.begin() + answer->size);
        emit({{"peer", "bridge"},
              {"kind", "rs485"},
              {"op", answer->op},
              {"values", answer->values},
              {"crcOk", answer->crcOk},
              {"hex", hex(bytes)}});
        continue;
      }
      // Bytes with neither head are recorded as "raw", not as an error, up to the next 5A 5A or
      // the end of what has arrived.
      if (pty.pending.size() >= 2 && !atHead(pty)) {
        Bytes raw;
        size_t at = 1;
        while (at + 1 < pty.pending.size() && !(pty.pending[at] == 0x5A && pty.pending[at + 1] == 0x5A)) ++at;
        if (at + 1 >= pty.pending.size()) at = pty.pending.size();
        raw.assign(pty.pending.begin(), pty.pending.begin() + at);
        pty.pending.erase(pty.pending.begin(), pty.pending.begin() + at);
        emit({{"peer", "bridge"}, {"kind", "raw"}, {"hex", hex(raw)}});
        continue;
      }
      if (pty.pending.size() < 3) return;
      const uint8_t third = pty.pending[2];
      // 0 stands for a third byte with no known length; skipGarbage then drops at least one byte
      // and the loop tries again.
      const size_t size = third == 0x01 ? 5 : third == 0x03 ? 7 : 0;
      if (size == 0) {
        skipGarbage(pty, "bridge");
        continue;
      }
      auto frame = take(pty, size);
      if (!frame) return;
      if (size == 5) {
        answerVersion(pty, "bridge", *frame);
      } else if (auto phantom = ReadPhantomCommand(*frame)) {
        ++phantomCommands_;
        emit({{"peer", "bridge"},
              {"kind", "phantom"},
              {"channel", phantom->channel},
              {"value", phantom->value},
              {"ok", phantom->checksumOk}});
      } else {
        emit({{"peer", "bridge"}, {"kind", "error"}, {"error", "unknown command"}, {"hex", hex(*frame)}});
      }
    }
  }

  static Json error(const std::string& text) { return {{"reply", "error"}, {"error", text}}; }

  static int buttonOf(const Json& value) {
    if (value.is_number_integer()) {
      const int index = value.get<int>();
      return index >= 0 && index < kSurfaceButtons ? index : -1;
    }
    return value.is_string() ? SurfaceButtonIndex(value.get<std::string>()) : -1;
  }

  Json run(const std::string& line) {
    const Json cmd = Json::parse(line, nullptr, false);
    if (!cmd.is_object() || !cmd.contains("cmd") || !cmd["cmd"].is_string()) return error("not a command object");
    const std::string name = cmd["cmd"];
    // A field of the wrong type or a missing "pos" throws Json::exception, which becomes an error
    // reply below.
    try {
      Json answer = {{"reply", "ok"}, {"cmd", name}};
      if (name == "press" || name == "release" || name == "tap") {
        const int button = buttonOf(cmd.value("button", Json()));
        if (button < 0) return error("unknown button");
        controls_.pressed[button] = name != "release";
        // Only a tap starts the frame counter; a later press or release clears it, so a pressed
        // button holds until it is released.
        tapFrames_[button] = name == "tap" ? kTapFrames : 0;
      } else if (name == "fader" || name == "fader-release") {
        const int fader = cmd.value("fader", -1);
        if (fader < 0 || fader >= kSurfaceFaders) return error("fader is 0..8");
        // Keeps 15 bits, so 40000 becomes 7232.
        if (name == "fader") controls_.touchedFader[fader] = cmd.at("pos").get<int>() & 0x7FFF;
        else controls_.touchedFader[fader].reset();
      } else if (name == "encoder") {
        // Steps add to those still pending. Leaving out "fine" turns it off.
        pendingSteps_ += cmd.value("steps", 0);
        controls_.encoderFine = cmd.value("fine", false);
      } else if (name == "reply") {
        const std::string mode = cmd.value("mode", "");
        if (mode != "normal" && mode != "none" && mode != "short" && mode != "badsum" && mode != "garbage")
          return error("mode is normal, none, short, badsum or garbage");
        replyMode_ = mode;
      } else if (name == "raw") {
        std::string bytes;
        if (!DecodeHex(cmd.value("hex", ""), bytes)) return error("hex is not hexadecimal");
        const std::string port = cmd.value("port", "");
        // A null target covers an unknown port name; master is -1 if the peer was not chosen or
        // has hung up.
        Pty* target = port == "surface" ? &surface_ : port == "bridge" ? &bridge_ : nullptr;
        if (!target || target->master < 0) return error("port is surface or bridge, and its peer must run");
        if (!target->Write(Bytes(bytes.begin(), bytes.end()))) return error("write failed");
      } else if (name == "rs485") {
        if (bridge_.master < 0) return error("the bridge peer is not running");
        const Bytes packet = WriteRs485Request(cmd.value("op", 3), cmd.value("register", 0), cmd.value("data", 0),
                                               cmd.value("badcrc", false));
        if (!bridge_.Write(packet)) return error("write failed");
        answer["hex"] = hex(packet);
      } else if (name == "hangup") {
        const std::string port = cmd.value("port", "");
        Pty* target = port == "surface" ? &surface_ : port == "bridge" ? &bridge_ : nullptr;
        if (!target || target->master < 0) return error("port is surface or bridge, and its peer must run");
        target->HangUp();
      } else if (name == "stats") {
        answer["stateFrames"] = stateFrames_;
        answer["badStateFrames"] = badStateFrames_;
        answer["inputFrames"] = inputFrames_;
        answer["phantomCommands"] = phantomCommands_;
      } else {
        return error("unknown command " + name);
      }
      return answer;
    } catch (const Json::exception& e) {
      return error(e.what());
    }
  }

  const SimOptions& options_;
  std::FILE* record_ = nullptr;
  Pty surface_, bridge_;
  SurfaceControls controls_;
  std::array<int, kSurfaceButtons> tapFrames_{};
  int pendingSteps_ = 0;
  std::string replyMode_ = "normal";
  CommandLines commands_;
  // stateFrames_ counts good frames only; inputFrames_ counts frames written whole, the damaged
  // ones included.
  uint64_t stateFrames_ = 0, badStateFrames_ = 0, inputFrames_ = 0, phantomCommands_ = 0;
};

}  // namespace

int RunSerialPeers(const SimOptions& options) {
  BecomePeerProcess();
  return SerialPeers(options).Run();
}

}  // namespace sim
