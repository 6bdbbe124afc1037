/*
 * Keeps the member lists of the mute groups and VCA groups in modCfg and turns them into
 * per-module bits in cbStat.MuteGroupMask and cbStat.MuteVcaMask. ModConfigInit builds the lists
 * from the store; later, membership events change one list and mute events re-apply the groups
 * concerned. Both paths end in updateMuteGroupMod or updateVcaGroupMod, which read the group's
 * mute state from the store and not from the event, so the store must hold the new value before
 * the event functions run. Group numbers count from 1 in keys and from 0 in the arrays and mask
 * bits.
 */
#include "surface/groups.h"

#include <algorithm>

#include "data/store.h"
#include "logger/logger.h"
#include "msg/command_handlers.h"
#include "msg/number_text.h"
#include "msg/replies.h"
#include "surface/cb_stat.h"
#include "surface/strip_members.h"
#include "surface/ui_to_cb.h"

namespace surface {

modConfig modCfg;

namespace {

// A member name that names no module is no member: it indexes nothing.
template <class Mask>
void setMaskBit(Mask& masks, const std::string& member, int bit, bool on) {
  const int m = surface::ModuleIndex("/_" + member);
  // The index check must come before the masks are touched, because a negative or non-strip index
  // would address the wrong entry or none.
  if (m < 0 || !IsStripModuleIndex(m)) return;
  if (on) masks[m] |= 1u << bit;
  else masks[m] &= ~(1u << bit);
}

bool contains(const std::vector<std::string>& list, const std::string& member) {
  return std::find(list.begin(), list.end(), member) != list.end();
}

// The first entry equal to member goes; the last one takes its place.
void removeMember(std::vector<std::string>& list, const std::string& member) {
  auto it = std::find(list.begin(), list.end(), member);
  // Without this return an absent member would make the next line write through end().
  if (it == list.end()) return;
  *it = list.back();
  // The order of the list is not kept: taking ch1 out of ch1, ch2, ch3 leaves ch3, ch2, and
  // MemberList then gives "/ch3/ch2".
  list.pop_back();
}

std::string describe(const std::string& name, const std::vector<std::string>& members) {
  return "{" + name + " [" + MemberList(members) + "]}";
}

void resetGroups() {
  // Name and bit come from the same index: entry 1 is "mg2" with bit 1. The name is also part of
  // the store key that updateMuteGroupMod reads, so it must keep this form.
  for (int g = 0; g < 2; ++g) modCfg.muteGroups[g] = {{}, "mg" + std::to_string(g + 1), g};
  for (int g = 0; g < 6; ++g) modCfg.vcaGroups[g] = {{}, "vca" + std::to_string(g + 1), g};
}

// "/_ch3" gives "ch3"; empty when the module is too short to be one.
std::string memberOf(const msg::UiEventParsed& event) {
  return event.Module.size() > 2 ? event.Module.substr(2) : std::string();
}

void addToMuteGroup(MuteGroup& mg, const std::string& member) {
  // A list holds each member once. removeMember takes out a single entry, so a duplicate would
  // survive an unset. The update gives the new member the group's current mute state at once.
  if (!contains(mg.muteGroup, member)) {
    mg.muteGroup.push_back(member);
    updateMuteGroupMod(mg);
  }
}

void addToVcaGroup(VcaGroup& vca, const std::string& member) {
  if (!contains(vca.vcaGroup, member)) {
    vca.vcaGroup.push_back(member);
    updateVcaGroupMod(vca);
  }
}

// Group number n of "/mg<n>" or "/vca<n>" in 1..count, else 0.
int groupNumber(const std::string& para, size_t prefix, int count) {
  // A text no longer than the prefix has no number, and a prefix beyond its end would make substr
  // throw. "/mg2" with prefix 3 gives 2; "/vca7" with prefix 4 and count 6 gives 0.
  if (para.size() <= prefix) return 0;
  const int n = msg::Int32OrZero(std::string_view(para).substr(prefix));
  return n >= 1 && n <= count ? n : 0;
}

void muteGroupMembership(const std::string& member, const msg::UiEventParsed& event) {
  const std::string& value = event.Payload.Value;
  const int g = groupNumber(event.Para, 3, 2);
  // Only "1" and "0" change membership; any other value leaves the list and the masks as they are.
  if (g == 0 || (value != "1" && value != "0")) return;
  MuteGroup& mg = modCfg.muteGroups[g - 1];
  if (value == "1") addToMuteGroup(mg, member);
  else unsetMuteGroup(mg, member);
  LOG_DEBUG("Mute group", describe(mg.muteName, mg.muteGroup));
}

void vcaGroupMembership(const std::string& member, const msg::UiEventParsed& event) {
  const std::string& value = event.Payload.Value;
  const int g = groupNumber(event.Para, 4, 6);
  if (g == 0 || (value != "1" && value != "0")) return;
  VcaGroup& vca = modCfg.vcaGroups[g - 1];
  if (value == "1") {
    LOG_DEBUG("Vca", g);
    addToVcaGroup(vca, member);
  } else {
    unsetVcaGroup(vca, member);
  }
  LOG_DEBUG("Vca group", describe(vca.vcaName, vca.vcaGroup));
}

void muteGroupGet(const msg::UiEventParsed& event) {
  if (event.Para != "/get") return;
  // Only group 1 is asked for by the apps; any other value names no group.
  const int g = groupNumber("/" + event.Payload.Value, 1, 2);
  msg::Reply(event, msg::ValueReply(event, g == 0 ? "" : MemberList(modCfg.muteGroups[g - 1].muteGroup)));
}

void vcaGet(const msg::UiEventParsed& event) {
  if (event.Para != "/get") return;
  const int g = groupNumber("/" + event.Payload.Value, 1, 6);
  // An unknown group still gets a reply, with an empty list, so the client is not left waiting.
  msg::Reply(event, msg::ValueReply(event, g == 0 ? "" : MemberList(modCfg.vcaGroups[g - 1].vcaGroup)));
}

}  // namespace

std::string MemberList(const std::vector<std::string>& members) {
  std::string out;
  for (const auto& m : members) out += "/" + m;
  return out;
}

// Rebuilds in two passes: first every list is filled straight from the store, then each group is
// applied once with its full list. The lists are emptied first, since push_back here does not look
// for duplicates. Mask bits of members that are no longer listed are not cleared here; CBStatInit
// zeroes the masks.
void ModConfigInit() {
  LOG_DEBUG("MOD config init");
  resetGroups();
  ForEachStripMember([](const std::string& member) {
    for (int n = 1; n <= 2; ++n)
      if (data::GetValue("/_" + member + "/_mg/mg" + std::to_string(n)) == "1")
        modCfg.muteGroups[n - 1].muteGroup.push_back(member);
    for (int n = 1; n <= 6; ++n)
      if (data::GetValue("/_" + member + "/_vca/vca" + std::to_string(n)) == "1")
        modCfg.vcaGroups[n - 1].vcaGroup.push_back(member);
  });
  for (const auto& mg : modCfg.muteGroups) updateMuteGroupMod(mg);
  for (const auto& vca : modCfg.vcaGroups) updateVcaGroupMod(vca);
  std::string all;
  for (const auto& mg : modCfg.muteGroups) all += describe(mg.muteName, mg.muteGroup);
  for (const auto& vca : modCfg.vcaGroups) all += describe(vca.vcaName, vca.vcaGroup);
  LOG_DEBUG("Mod config", all);
}

void updateMuteGroupMod(const MuteGroup& mg) {
  LOG_DEBUG("Update mg mute", describe(mg.muteName, mg.muteGroup));
  // The group's master state decides for all its members: for mg1 the key is "/_dspsys/_mg/mg1",
  // and a value other than "1", even a missing one, counts as released.
  const bool engaged = data::GetValue("/_dspsys/_mg/" + mg.muteName) == "1";
  // Only present members are visited, so a member that leaves needs its bit cleared separately, as
  // unsetMuteGroup does.
  for (const auto& member : mg.muteGroup) {
    LOG_DEBUG(engaged ? "Set mg mask group" : "Unset mg mute mask", mg.groupID, member);
    setMaskBit(cbStat.MuteGroupMask, member, mg.groupID, engaged);
  }
  muteLEDSync();
}

void updateVcaGroupMod(const VcaGroup& vca) {
  LOG_DEBUG("Update vca group mute", describe(vca.vcaName, vca.vcaGroup));
  // The VCA's own output mute is the master state here, for example "/_vca3/_output/mute" for the
  // third group.
  const bool muted = data::GetValue("/_" + vca.vcaName + "/_output/mute") == "1";
  for (const auto& member : vca.vcaGroup) {
    LOG_DEBUG(muted ? "Set vca mute mask" : "Unset vca mute mask", vca.groupID, member);
    setMaskBit(cbStat.MuteVcaMask, member, vca.groupID, muted);
  }
  muteLEDSync();
}

// Removes the member, clears its bit, then re-applies the group to those that remain. The bit must
// be cleared by hand because the update no longer sees the member. mod must not refer to an entry
// of this group's own list, as the removal overwrites that entry before mod is used again. The
// result is true even when mod was not a member.
bool unsetMuteGroup(MuteGroup& mg, const std::string& mod) {
  removeMember(mg.muteGroup, mod);
  setMaskBit(cbStat.MuteGroupMask, mod, mg.groupID, false);
  updateMuteGroupMod(mg);
  return true;
}

bool unsetVcaGroup(VcaGroup& vca, const std::string& mod) {
  removeMember(vca.vcaGroup, mod);
  // Clears only this group's bit, so a mute from another VCA group stays in the member's mask.
  setMaskBit(cbStat.MuteVcaMask, mod, vca.groupID, false);
  updateVcaGroupMod(vca);
  return true;
}

// When a member's own mute changes, each group that holds it is applied again, which also
// refreshes the mute LEDs. A member may be in several groups, so both loops run to the end.
void UpdateGroupsOnOutputMute(const msg::UiEventParsed& event) {
  if (event.Submodule != "/_output" || event.Para != "/mute") return;
  const std::string member = memberOf(event);
  for (const auto& mg : modCfg.muteGroups)
    if (contains(mg.muteGroup, member)) updateMuteGroupMod(mg);
  for (const auto& vca : modCfg.vcaGroups)
    if (contains(vca.vcaGroup, member)) updateVcaGroupMod(vca);
}

void UpdateGroupMembership(const msg::UiEventParsed& event) {
  const std::string member = memberOf(event);
  // Events of modules that cannot be members stop here, before a list could take in their name.
  if (!IsStripMember(member)) return;
  if (event.Submodule == "/_mg" && event.Para.rfind("/mg", 0) == 0) muteGroupMembership(member, event);
  else if (event.Submodule == "/_vca" && event.Para.rfind("/vca", 0) == 0) vcaGroupMembership(member, event);
}

void UpdateVcaMasterMute(const msg::UiEventParsed& event) {
  if (event.Module.rfind("/_vca", 0) != 0 || event.Submodule != "/_output" || event.Para != "/mute") return;
  // The number follows the five characters of "/_vca": "/_vca3" gives 3 and selects vcaGroups[2],
  // while "/_vca" alone gives 0 and is dropped.
  const int g = groupNumber(event.Module, 5, 6);
  LOG_DEBUG("Vca", g);
  if (g == 0) return;
  updateVcaGroupMod(modCfg.vcaGroups[g - 1]);
}

void UpdateMuteGroupMaster(const msg::UiEventParsed& event) {
  if (event.Module != "/_dspsys" || event.Submodule != "/_mg" || event.Para.rfind("/mg", 0) != 0) return;
  const int g = groupNumber(event.Para, 3, 2);
  LOG_DEBUG("MG", g);
  if (g == 0) return;
  // Apply the masks before SyncMGStat, so that the group's members are up to date when the group
  // status is refreshed.
  updateMuteGroupMod(modCfg.muteGroups[g - 1]);
  SyncMGStat();
}

void RegisterGroupCommands() {
  msg::RegisterCommandHandler("surface groups", "/_system", "/_muteGroup", muteGroupGet);
  msg::RegisterCommandHandler("surface groups", "/_system", "/_vca", vcaGet);
}

}  // namespace surface
