// Apps read current values: by UI key ("/dataRequest") or by data key
// ("/statusRequest"). Replies are published on the requester's response topic.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "msg/ui_event.h"

namespace msg {

// Largest reply published: a request for every value of the mixer stays far
// below it; naming one long value thousands of times does not.
inline constexpr size_t kMaxReplyBytes = 2 * 1024 * 1024;

// Caller holds the mixer-state lock.
void DataRequestHandle(const UiRequestEvent& request);
void StatusRequestHandle(const UiRequestEvent& request);

// Whether a mute group or a muted VCA silences the module a request names
// ("ch3"): such an unmuted module reads "2" by UI key. The surface installs
// it, as it keeps the groups; until then no module is silenced by a group.
// A second one is refused (logged).
using GroupMuteQuery = std::function<bool(const std::string& moduleName)>;
void InstallGroupMuteQuery(GroupMuteQuery query);

}  // namespace msg
