// What the surface needs from features built beside it. Each is installed at
// start-up by the feature that owns it; an uninstalled hook is harmless.
#pragma once

#include <cstddef>
#include <functional>

#include "cb/frames.h"

namespace surface {

struct SurfaceHooks {
  // Size of the music player's list; "/pre" and "/next" act only when it is above 0.
  std::function<size_t()> MusicListSize;
  // A valid RS485 register request from the bridge (read or write).
  std::function<void(const cb::RS485Event&)> Rs485Request;
};

SurfaceHooks& InstalledSurfaceHooks();

}  // namespace surface
