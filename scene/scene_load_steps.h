// What a scene load asks of the surface: close input before the recall,
// rebuild the surface state and the groups after it, open input again when
// the UI application has synced. The surface installs these at start-up; until
// then the lock steps only tell the UI application (so it shows the lock), and
// the rebuild steps do nothing. Each is called from one place only.
#pragma once

#include <functional>

namespace scene {

struct SceneLoadSteps {
  std::function<void()> lockInput;      // before the recall
  std::function<void()> CBStatInit;     // after the recall: CBStatInit(false)
  std::function<void()> ModConfigInit;  // then the mute and VCA groups
  std::function<void()> Sync48VStat;    // then the phantom power
  std::function<void()> unLockInput;    // on "/_system/_default/syncDataFinish"
};

const SceneLoadSteps& InstalledSceneLoadSteps();

// The surface's steps, once at start-up: a second installation is refused
// (logged, false).
bool InstallSceneLoadSteps(SceneLoadSteps steps);

}  // namespace scene
