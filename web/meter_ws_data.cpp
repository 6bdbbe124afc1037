/*
 * Holds the current meter frame as a shared pointer, with a mutex held just to copy or swap that
 * pointer. Writers fill a private frame and then publish it, so a reader's earlier frame stays
 * unchanged.
 */
#include "web/meter_ws_data.h"

#include <algorithm>

namespace web {

MeterWsFrame meterWsData;

namespace {

std::shared_ptr<const MeterWsFrameBytes> floorFrame() {
  auto frame = std::make_shared<MeterWsFrameBytes>();
  // As a byte, -72 is 184 (0xB8).
  frame->fill(static_cast<uint8_t>(kMeterFloorDb));
  std::fill_n(frame->begin(), kMeterWsHeaderSize, uint8_t{0x55});
  return frame;
}

}  // namespace

MeterWsFrame::MeterWsFrame() : current_(floorFrame()) {}

void MeterWsFrame::Floor() {
  auto frame = floorFrame();
  std::lock_guard lock(mu_);
  current_ = std::move(frame);
}

void MeterWsFrame::Update(std::span<const uint8_t> meter) {
  // Starts from the current frame, so a short block leaves the remaining positions at their
  // previous levels.
  auto frame = std::make_shared<MeterWsFrameBytes>(*Snapshot());
  const size_t n = std::min(meter.size(), kMeterWsFrameSize - kMeterWsHeaderSize);
  std::copy_n(meter.begin(), n, frame->begin() + kMeterWsHeaderSize);
  std::lock_guard lock(mu_);
  current_ = std::move(frame);
}

std::shared_ptr<const MeterWsFrameBytes> MeterWsFrame::Snapshot() const {
  std::lock_guard lock(mu_);
  return current_;
}

}  // namespace web
