#include "scene/scene_load_steps.h"

#include "service/queues.h"

namespace scene {

SceneLoadSteps& InstalledSceneLoadSteps() {
  static SceneLoadSteps steps{
      .lockInput = [] { service::ChanWriteUiCmd.Push({"dm", "system", "ui", "lock", ""}); },
      .CBStatInit = [] {},
      .ModConfigInit = [] {},
      .Sync48VStat = [] {},
      .unLockInput = [] { service::ChanWriteUiCmd.Push({"dm", "system", "ui", "unLock", ""}); },
  };
  return steps;
}

}  // namespace scene
