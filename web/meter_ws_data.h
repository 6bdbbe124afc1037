// The WebSocket meter frame: eight 0x55 bytes, then the latest DSP meter
// block. Written by the meter task, sent by every meter connection.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

namespace web {

inline constexpr size_t kMeterWsFrameSize = 108;
inline constexpr size_t kMeterWsHeaderSize = 8;
// A meter level is signed dB; -72 is the surface's empty meter.
inline constexpr int8_t kMeterFloorDb = -72;

using MeterWsFrameBytes = std::array<uint8_t, kMeterWsFrameSize>;

// Each update publishes a new immutable frame; a sender keeps the snapshot it
// took alive until its send is done, so no message is ever torn and no frame
// is built per connection.
class MeterWsFrame {
 public:
  MeterWsFrame();

  // Copies up to 100 meter bytes in from offset 8 on.
  void Update(std::span<const uint8_t> meter);
  // Every position at the floor: no level is known.
  void Floor();
  std::shared_ptr<const MeterWsFrameBytes> Snapshot() const;

 private:
  mutable std::mutex mu_;
  std::shared_ptr<const MeterWsFrameBytes> current_;
};

// Meters at the floor until the first DSP report and whenever the DSP goes
// silent, so a missing DSP never reads as full scale.
extern MeterWsFrame meterWsData;

}  // namespace web
