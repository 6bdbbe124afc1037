/*
 * Connects channel links, mute and VCA groups, and copy and paste to the message dispatcher.
 * PrepareCopyPaste takes the mixer-state lock itself, while InstallStripRelations runs with that
 * lock already held. After installation, control reaches this code's features only through the
 * installed steps and the registered command rows.
 */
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
  using msg::EventStep;
  using msg::StripSteps;
  msg::InstallStripStep<msg::MirrorStep>(&StripSteps::MirrorOntoLinkedChannel, MirrorOntoLinkedChannel, "link mirror");
  msg::InstallStripStep<EventStep>(&StripSteps::UpdateGroupsOnOutputMute, UpdateGroupsOnOutputMute, "group mute");
  msg::InstallStripStep<EventStep>(
      &StripSteps::UpdateChannelStrip,
      [](const msg::UiEventParsed& event) {
        // Both reactions share one step, so their order is fixed here: phantom power handles the
        // event before group membership does.
        PhantomPowerOnStripChange(event);
        UpdateGroupMembership(event);
      },
      "channel strip");
  msg::InstallStripStep<EventStep>(&StripSteps::UpdateVcaMasterMute, UpdateVcaMasterMute, "VCA master mute");
  msg::InstallStripStep<EventStep>(&StripSteps::UpdateMuteGroupMaster, UpdateMuteGroupMaster, "mute group master");
  msg::InstallStripStep<EventStep>(&StripSteps::SwitchChannelLink, SwitchChannelLink, "channel link");
  RegisterGroupCommands();
  RegisterLinkCommands();
  RegisterCopyPasteCommands();
}

}  // namespace surface
