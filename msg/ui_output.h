// Exit of outbound data-change and command echoes.
#pragma once

#include <atomic>
#include <cstdint>

#include "msg/ui_event.h"

namespace msg {

// ID of the song the player has current; the player keeps it up to date.
inline std::atomic<int64_t> currentMusicID{0};

// Publishes the event: "/timeSync" payloads get the current song prefixed,
// "/musicList" topics are never sent.
void UiOutputEventHandle(const UiEvent& event);

}  // namespace msg
