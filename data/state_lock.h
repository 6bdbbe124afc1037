// The one serialisation of the mixer state.
//
// The parameter store maps, and every later piece of mixer state (surface
// state, groups, copy buffer, player, recorder, scenes, libraries), are
// touched only while MixerStateMutex is held. Each entry point takes it once
// (start-up, a UI event, a daemon tick, a meter callback, a recorder stop);
// code below an entry point assumes it is held and never takes it again.
#pragma once

#include <mutex>

namespace data {

inline std::mutex MixerStateMutex;
using MixerStateGuard = std::lock_guard<std::mutex>;

}  // namespace data
