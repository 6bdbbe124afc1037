// What the surface needs from features built beside it. Each is installed at
// start-up by the feature that owns it; an uninstalled hook is harmless.
#pragma once

#include <cstddef>
#include <functional>


namespace surface {

struct SurfaceHooks {
  // Size of the music player's list; "/pre" and "/next" act only when it is above 0.
  std::function<size_t()> MusicListSize;
};

SurfaceHooks& InstalledSurfaceHooks();

}  // namespace surface
