#include "web/meter_ws_data.h"

#include <algorithm>

namespace web {

MeterWsFrame meterWsData;

MeterWsFrame::MeterWsFrame() {
  auto frame = std::make_shared<MeterWsFrameBytes>();
  frame->fill(0);
  std::fill_n(frame->begin(), kMeterWsHeaderSize, uint8_t{0x55});
  current_ = std::move(frame);
}

void MeterWsFrame::Update(std::span<const uint8_t> meter) {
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
