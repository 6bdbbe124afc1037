/*
 * Forwards each dispatcher step to the function installed for it, all kept in one shared table of
 * steps that starts out empty.
 */
#include "msg/strip_features.h"

namespace msg {
namespace {

// Calling an empty std::function throws, so the test is what turns a step nobody installed into a
// no-op.
void run(const EventStep& step, const UiEventParsed& event) {
  if (step) step(event);
}

}  // namespace

StripSteps& MutableStripSteps() {
  // Built on first use, so a feature may install its step from any start-up code, whatever the
  // order of initialisation between source files.
  static StripSteps steps;
  return steps;
}

const StripSteps& InstalledStripSteps() { return MutableStripSteps(); }

bool IsInsertSlotPara(const std::string& para) { return para == "/insertSlot1" || para == "/insertSlot2"; }

void InsertSlot(const UiEventParsed& e) { run(InstalledStripSteps().InsertSlot, e); }

void OfferToSurface(const UiEventParsed& e) { run(InstalledStripSteps().OfferToSurface, e); }

void MirrorOntoLinkedChannel(const UiEventParsed& e, const DataChangeEvent& record) {
  // Two arguments do not fit run, so the same test is repeated here.
  if (const auto& step = InstalledStripSteps().MirrorOntoLinkedChannel) step(e, record);
}

void UpdateGroupsOnOutputMute(const UiEventParsed& e) { run(InstalledStripSteps().UpdateGroupsOnOutputMute, e); }

void UpdateChannelStrip(const UiEventParsed& e) { run(InstalledStripSteps().UpdateChannelStrip, e); }

void UpdateVcaMasterMute(const UiEventParsed& e) { run(InstalledStripSteps().UpdateVcaMasterMute, e); }

void UpdateMuteGroupMaster(const UiEventParsed& e) { run(InstalledStripSteps().UpdateMuteGroupMaster, e); }

void ShowGhostChange(const DataChangeEvent& record) {
  if (const auto& step = InstalledStripSteps().ShowGhostChange) step(record);
}

void SwitchChannelLink(const UiEventParsed& e) { run(InstalledStripSteps().SwitchChannelLink, e); }

}  // namespace msg
