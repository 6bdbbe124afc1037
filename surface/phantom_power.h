// Phantom power follows a channel's "/_input/48v" change. Part of the
// dispatcher's channel-strip step, beside group membership.
#pragma once

#include "msg/ui_event.h"

namespace surface {

void PhantomPowerOnStripChange(const msg::UiEventParsed& event);

}  // namespace surface
