#include "scene/scene_load_steps.h"

#include "dsp/queues.h"

namespace scene {

SceneLoadSteps& InstalledSceneLoadSteps() {
  static SceneLoadSteps steps{
      .lockInput = [] { dsp::ChanWriteUiCmd.Push({"dm", "system", "ui", "lock", ""}); },
      .CBStatInit = [] {},
      .ModConfigInit = [] {},
      .Sync48VStat = [] {},
      .unLockInput = [] { dsp::ChanWriteUiCmd.Push({"dm", "system", "ui", "unLock", ""}); },
  };
  return steps;
}

}  // namespace scene
