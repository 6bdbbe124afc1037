// Mute groups and VCA groups: who is a member, and which members a group
// currently mutes (the bits of the surface's MuteGroupMask and MuteVcaMask,
// which make a member's mute LED blink). Caller holds the mixer-state lock.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "msg/ui_event.h"

namespace surface {

struct MuteGroup {
  std::vector<std::string> muteGroup;  // members without "/_", e.g. "ch3"
  std::string muteName;                // "mg1", "mg2"
  int groupID = 0;                     // bit in MuteGroupMask
};

struct VcaGroup {
  std::vector<std::string> vcaGroup;
  std::string vcaName;  // "vca1".."vca6"
  int groupID = 0;      // bit in MuteVcaMask
};

struct modConfig {
  std::array<MuteGroup, 2> muteGroups;
  std::array<VcaGroup, 6> vcaGroups;
};

extern modConfig modCfg;

// Rebuilds every group from the store and applies the masks.
void ModConfigInit();
void updateMuteGroupMod(const MuteGroup& mg);
void updateVcaGroupMod(const VcaGroup& vca);
bool unsetMuteGroup(MuteGroup& mg, const std::string& mod);
bool unsetVcaGroup(VcaGroup& vca, const std::string& mod);

// "/ch1/ch4": "/" + name over the members, empty without members.
std::string MemberList(const std::vector<std::string>& members);

// The dispatcher's group steps for one data change.
void UpdateGroupsOnOutputMute(const msg::UiEventParsed& event);
void UpdateGroupMembership(const msg::UiEventParsed& event);
void UpdateVcaMasterMute(const msg::UiEventParsed& event);
void UpdateMuteGroupMaster(const msg::UiEventParsed& event);

// "/_system/_muteGroup/get" and "/_system/_vca/get".
void RegisterGroupCommands();

}  // namespace surface
