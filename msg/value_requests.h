// Apps read current values: by UI key ("/dataRequest") or by data key
// ("/statusRequest"). Replies are published on the requester's response topic.
#pragma once

#include "msg/ui_event.h"

namespace msg {

// Caller holds the mixer-state lock.
void DataRequestHandle(const UiRequestEvent& request);
void StatusRequestHandle(const UiRequestEvent& request);

}  // namespace msg
