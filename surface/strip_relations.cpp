#include "surface/strip_relations.h"

#include "data/state_lock.h"
#include "msg/strip_features.h"
#include "surface/copy_paste.h"
#include "surface/groups.h"
#include "surface/links.h"
#include "surface/phantom_power.h"

namespace surface {

void PrepareCopyPaste() {
  data::MixerStateGuard guard(data::MixerStateMutex);
  GenCopyManifest();
}

void InstallStripRelations() {
  auto& steps = msg::InstalledStripSteps();
  steps.MirrorOntoLinkedChannel = MirrorOntoLinkedChannel;
  steps.UpdateGroupsOnOutputMute = UpdateGroupsOnOutputMute;
  steps.UpdateChannelStrip = [](const msg::UiEventParsed& event) {
    PhantomPowerOnStripChange(event);
    UpdateGroupMembership(event);
  };
  steps.UpdateVcaMasterMute = UpdateVcaMasterMute;
  steps.UpdateMuteGroupMaster = UpdateMuteGroupMaster;
  steps.SwitchChannelLink = SwitchChannelLink;
  RegisterGroupCommands();
  RegisterLinkCommands();
  RegisterCopyPasteCommands();
}

}  // namespace surface
