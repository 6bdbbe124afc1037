// The bridge port: RS485 requests in (BridgeThread), phantom-power commands
// and RS485 responses out (BridgeCmdWriteThread and its queue).
#include <poll.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <thread>

#include "cb/cb_module.h"
#include "cb/link_ports.h"
#include "logger/event_guard.h"
#include "logger/logger.h"
#include "platform/bounded_queue.h"

namespace cb {
namespace {

struct BridgeCmd {
  std::string Type;  // "normal": written twice; "mbus": once
  std::vector<uint8_t> Data;
};

platform::BoundedQueue<BridgeCmd> ChanWriteBridgeCmd{32};

constexpr size_t kRs485ReadSize = 50;
// A partial packet is abandoned after this long without a further byte.
constexpr int kRs485IdleMs = 25;
// After the port hung up, look again this much later instead of spinning.
constexpr auto kHangupPause = std::chrono::milliseconds(100);
constexpr auto kRepeatGap = std::chrono::milliseconds(50);

std::string hex(const std::vector<uint8_t>& bytes) {
  std::string out;
  for (uint8_t b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

class Rs485Reader {
 public:
  explicit Rs485Reader(SerialPort& port) : port_(port) {}

  [[noreturn]] void Run() {
    for (;;) {
      pollfd p{port_.Fd(), POLLIN, 0};
      const int ready = ::poll(&p, 1, pending_.empty() ? -1 : kRs485IdleMs);
      if (ready == 0) {
        pending_.clear();  // the rest of the packet never came
        continue;
      }
      if (ready < 0 || !(p.revents & POLLIN)) {
        if (ready > 0) std::this_thread::sleep_for(kHangupPause);
        continue;
      }
      const std::vector<uint8_t> bytes = port_.Read(kRs485ReadSize);
      pending_.insert(pending_.end(), bytes.begin(), bytes.end());
      while (auto event = TakeRs485Packet(pending_))
        logger::HandleOneEvent("BridgeThread", "RS485", [&] { handle(*event); });
    }
  }

 private:
  void handle(const RS485Event& event) {
    LOG_DEBUG("RS485 pack valid");
    if (event.OpCode == 3 || event.OpCode == 6) {
      LOG_DEBUG("Register RW");
      if (const auto& callback = Module().CbRs485EventCallback) callback(event);
    }
  }

  SerialPort& port_;
  std::vector<uint8_t> pending_;  // bytes received, not yet a whole request
};

}  // namespace

void BridgeThread() {
  LOG_DEBUG("Bridge thread");
  SerialPort* port = BridgePort();
  if (!port || !Module().IsRs485Enable) IdleForever();
  Rs485Reader(*port).Run();
}

void BridgeCmdWriteThread() {
  LOG_DEBUG("Bridge write thread");
  for (;;) {
    BridgeCmd cmd = ChanWriteBridgeCmd.Pop();
    LOG_DEBUG("Bridge write cmd", cmd.Type, hex(cmd.Data));
    SerialPort* port = BridgePort();
    if (!port) {
      // Without a bridge the queue still drains, so callers never block.
      LOG_DEBUG("No bridge port, command discarded", cmd.Type);
      continue;
    }
    // The port's input is RS485 requests still to be read: never discard it;
    // wait for the output to leave instead.
    const int times = cmd.Type == "normal" ? 2 : 1;
    for (int i = 0; i < times; ++i) {
      if (!port->Write(cmd.Data)) LOG_DEBUG("Bridge write failed", cmd.Type);
      port->Drain();
      if (cmd.Type == "normal") std::this_thread::sleep_for(kRepeatGap);
    }
  }
}

void Set48V(int mod, int value) {
  if (mod < 0 || mod > 15) return;
  LOG_DEBUG("Set 48v", mod, value);
  const auto command = PhantomPowerCommand(mod, value);
  ChanWriteBridgeCmd.Push({"normal", {command.begin(), command.end()}});
}

void WriteRs485Response(std::vector<uint8_t> bytes) { ChanWriteBridgeCmd.Push({"mbus", std::move(bytes)}); }

}  // namespace cb
