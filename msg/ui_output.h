// Exit of outbound data-change and command echoes.
#pragma once

#include <cstdint>
#include <functional>

#include "msg/ui_event.h"

namespace msg {

// The player's current song ID, prefixed to "/timeSync" payloads; installed
// by the player at start-up (0 until then). A second one is refused (logged)
// until an empty one removes the first. Called from any thread.
void InstallCurrentMusicID(std::function<int64_t()> id);

// Publishes the event: "/timeSync" payloads get the current song prefixed,
// "/musicList" topics are never sent.
void UiOutputEventHandle(const UiEvent& event);

}  // namespace msg
