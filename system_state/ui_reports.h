// Reports of the UI application (system status and friends): each feeds the
// supervision state. The caller holds the mixer-state lock: these write store
// keys.
#pragma once

#include <string>

namespace system_state {

void OnSysStat(const std::string& value);
void OnUiReady();
void OnKeepAlive();
void OnAudioReady();

}  // namespace system_state
