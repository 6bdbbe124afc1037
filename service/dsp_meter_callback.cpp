#include "service/dsp_meter_callback.h"

#include "service/meter_ws_data.h"
#include "service/supervision_state.h"

namespace service {

// The surface meter rendering (strip meters by layer, master meter) joins
// here with the surface state; it reads the store and so will take the mixer
// state lock for its part. The two steps below touch only their own state.
void dspMeterCallback(std::span<const uint8_t> meter) {
  supervision.meterThreadTimeout.store(0, std::memory_order_relaxed);
  meterWsData.Update(meter);
}

}  // namespace service
