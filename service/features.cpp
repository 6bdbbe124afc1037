#include "service/features.h"

#include "data/state_lock.h"
#include "fx/install.h"
#include "logger/logger.h"
#include "media/led.h"
#include "media/media_commands.h"
#include "media/player.h"
#include "msg/ui_output.h"
#include "scene/scene_commands.h"
#include "scene/scene_load_steps.h"
#include "surface/cb_input.h"
#include "surface/groups.h"
#include "surface/state_rows.h"
#include "surface/surface_hooks.h"
#include "surface/surface_start.h"
#include "surface/surface_state.h"
#include "surface/ui_to_cb.h"

namespace service {
namespace {

// The surface shows the player's and recorder's LEDs and asks for the size of
// the music list; the "/timeSync" echo names the current song.
void joinMedia() {
  msg::InstallCurrentMusicID(media::CurrentMusicID);
  media::InstallLedSwitch(surface::setLED);
  if (!surface::InstalledSurfaceHooks().MusicListSize.Install([] { return media::Player().musicList.size(); }))
    LOG_ERROR("Music list size installed twice, refused");
}

// A scene load closes the surface input, rebuilds the surface state and the
// groups, and opens the input when the UI application has synced.
void joinScenesToSurface() {
  scene::InstallSceneLoadSteps({
      .lockInput = surface::lockInput,
      .CBStatInit = [] { surface::CBStatInit(false); },
      .ModConfigInit = surface::ModConfigInit,
      .Sync48VStat = surface::Sync48VStat,
      .unLockInput = surface::unLockInput,
  });
}

}  // namespace

// Rows of one module/submodule pair run after the built-in row of msg/, then
// in the order they are registered here. Where the order matters:
// - "/_system/_default" "/uiReady": the built-in row sets the supervision state
//   first, so the player's list update (media) sees the UI application ready
//   and tells it to sync; the surface opens its input after that (surface).
// - "/_system/_default" "/syncDataFinish": the built-in row re-sends the
//   insert chains (fx hook) and the master output before the scene rows open
//   the surface input.
// - "/_system/_ui" "/usb" "removed": the built-in row clears the USB flag
//   before the media rows stop playing and recording.
void InstallFeatures() {
  data::MixerStateGuard guard(data::MixerStateMutex);
  surface::RegisterStateRows();
  media::InstallMediaCommandRows();
  scene::InstallSceneCommands();
  fx::InstallFxSteps();
  joinMedia();
  joinScenesToSurface();
  surface::InstallSurfaceSteps();
}

}  // namespace service
