#include "service/dsp_meter_callback.h"

#include "service/meter_ws_data.h"
#include "service/supervision_state.h"
#include "surface/surface_start.h"

namespace service {

// The surface meter rendering reads the store and takes the mixer-state
// lock for its part; the other two steps touch only their own state.
void dspMeterCallback(std::span<const uint8_t> meter) {
  supervision.meterThreadTimeout.store(0, std::memory_order_relaxed);
  surface::SurfaceMeterCallback(meter);
  meterWsData.Update(meter);
}

}  // namespace service
