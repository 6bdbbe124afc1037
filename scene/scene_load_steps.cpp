/*
 * Holds the one process-wide set of callbacks that a scene load runs; the defaults only push UI
 * lock and unlock commands until a single installation replaces them.
 */
#include "scene/scene_load_steps.h"

#include <utility>

#include "dsp/queues.h"
#include "logger/logger.h"

namespace scene {
namespace {

SceneLoadSteps& steps() {
  static SceneLoadSteps steps{
      .lockInput =
          [] {
            dsp::ChanWriteUiCmd.Push({"dm", "system", "ui", "lock", ""});
          },
      .CBStatInit = [] {},
      .ModConfigInit = [] {},
      .Sync48VStat = [] {},
      .unLockInput =
          [] {
            dsp::ChanWriteUiCmd.Push({"dm", "system", "ui", "unLock", ""});
          },
  };
  return steps;
}

bool installed = false;

}  // namespace

const SceneLoadSteps& InstalledSceneLoadSteps() { return steps(); }

bool InstallSceneLoadSteps(SceneLoadSteps installing) {
  if (installed) {
    LOG_ERROR("Scene load steps installed twice, refused");
    return false;
  }
  installed = true;
  // Assigned in place, so a reference handed out earlier by InstalledSceneLoadSteps sees the new
  // steps.
  steps() = std::move(installing);
  return true;
}

}  // namespace scene
