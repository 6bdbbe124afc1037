// Phantom power switched from a strip's "/_input/48v" change.
#include "surface/phantom_power.h"

#include "cb/cb_module.h"
#include "msg/number_text.h"

namespace surface {

void PhantomPowerOnStripChange(const msg::UiEventParsed& event) {
  if (event.Para != "/48v" || event.Module.rfind("/_ch", 0) != 0) return;
  const int channel = msg::Int32OrZero(event.Module.substr(4));
  cb::Set48V(channel - 1, msg::Int32OrZero(event.Payload.Value));
}

}  // namespace surface
