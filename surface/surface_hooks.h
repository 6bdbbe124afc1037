// What the surface needs from features built beside it. Each is installed at
// start-up (service/features.cpp); an uninstalled hook is harmless, a second
// installation is refused.
#pragma once

#include <cstddef>
#include <functional>

#include "platform/installed_hook.h"

namespace surface {

struct SurfaceHooks {
  // Size of the music player's list; "/pre" and "/next" act only when it is above 0.
  platform::InstalledHook<size_t()> MusicListSize;
};

SurfaceHooks& InstalledSurfaceHooks();

}  // namespace surface
