// The surface's state rows (user slots, encoder binding, group mute in value
// replies), installed once for the whole test binary as start-up does.
#pragma once

#include "surface/state_rows.h"

namespace testsupport {

inline void InstallSurfaceStateRows() {
  static const bool installed = (surface::RegisterStateRows(), true);
  (void)installed;
}

}  // namespace testsupport
