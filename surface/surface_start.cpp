/*
 * Brings the control surface up in stages and feeds it meter data. BuildSurface connects the
 * serial link callbacks and fills the surface state, InstallSurfaceSteps hooks the surface into
 * the dispatcher, and StartSurfaceTasks then starts the threads. The meter functions do nothing
 * when the module has no board.
 */
#include "surface/surface_start.h"

#include <thread>

#include "cb/cb_module.h"
#include "data/state_lock.h"
#include "msg/strip_features.h"
#include "surface/cb_input.h"
#include "surface/groups.h"
#include "surface/phantom_power.h"
#include "surface/rs485.h"
#include "surface/strip_relations.h"
#include "surface/surface_hooks.h"
#include "surface/surface_state.h"
#include "surface/ui_to_cb.h"

namespace surface {

// Defined in surface/surface_commands.cpp.
void RegisterSurfaceCommands();

SurfaceHooks& InstalledSurfaceHooks() {
  // Built on the first call, so a caller never meets it unconstructed, whatever the order of
  // static initialisation.
  static SurfaceHooks hooks;
  return hooks;
}

namespace {

cb::CBModule linkModule(bool boardEnabled) {
  cb::CBModule m;
  m.IsBoardEnable = boardEnabled;
  // RS485 stays enabled even when boardEnabled is false.
  m.IsRs485Enable = true;
  m.CbBtnEventCallback = cbBtnEventCallback;
  m.CbFaderEventCallback = cbFaderEventCallback;
  m.CbEncEventCallback = cbEncEventCallback;
  m.CbRs485EventCallback = rs485EventCallback;
  return m;
}

}  // namespace

void BuildSurface(bool boardEnabled) {
  cb::Setup(linkModule(boardEnabled));
  // Pipe readers may already dispatch: the state is built under the lock.
  data::MixerStateGuard guard(data::MixerStateMutex);
  CBStatInit(true);
  Sync48VStat();
  ModConfigInit();
}

void InstallSurfaceSteps() {
  msg::InstallStripStep<msg::EventStep>(&msg::StripSteps::OfferToSurface, OfferToSurface, "offer to surface");
  msg::InstallStripStep<msg::ChangeStep>(&msg::StripSteps::ShowGhostChange, ShowGhostChange, "show ghost change");
  InstallStripRelations();
  RegisterSurfaceCommands();
}

void StartSurfaceTasks() {
  // Detached threads cannot be joined, so the state they use must last as long as they run.
  std::thread(cb::CBThread).detach();
  std::thread(cb::BridgeThread).detach();
  std::thread(cb::BridgeCmdWriteThread).detach();
  std::thread(CbInputEventThread).detach();
}

void SurfaceMeterCallback(std::span<const uint8_t> meter) {
  // Tested before locking, so a unit without a board does not compete for the mixer state on each
  // meter block.
  if (!cb::Module().IsBoardEnable) return;
  data::MixerStateGuard guard(data::MixerStateMutex);
  RenderMeters(meter);
}

void SurfaceMeterSilence() {
  if (!cb::Module().IsBoardEnable) return;
  ClearMeters();
}

}  // namespace surface
