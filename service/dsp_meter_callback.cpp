#include "service/dsp_meter_callback.h"

#include "logger/logger.h"
#include "surface/surface_start.h"
#include "system_state/supervision_state.h"
#include "web/meter_ws_data.h"

namespace service {

// The surface meter rendering reads the store and takes the mixer-state
// lock for its part; the other two steps touch only their own state.
void dspMeterCallback(std::span<const uint8_t> meter) {
  system_state::supervision.meterThreadTimeout.store(0, std::memory_order_relaxed);
  surface::SurfaceMeterCallback(meter);
  web::meterWsData.Update(meter);
}

void dspMeterSilenceCallback() {
  LOG_INFO("Dsp meters silent, meters to the floor");
  surface::SurfaceMeterSilence();
  web::meterWsData.Floor();
}

}  // namespace service
