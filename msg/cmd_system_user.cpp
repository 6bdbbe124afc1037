// "/_system/_user": the modules shown in the user layers' slots.
#include "logger/logger.h"
#include "msg/command_handlers.h"
#include "msg/number_text.h"
#include "msg/replies.h"
#include "msg/segments.h"
#include "service/cb_stat.h"

namespace msg {
namespace {

// Handles two separate records of the user slots: cbStat.UserMod holds a module index per slot,
// and cbComp.modName holds the slot names at entries 32 to 47. "/slot" commands write the first
// and count slots from 1, while "/set" and "/get" use the second and count from 0. Writing one
// does not update the other here.
constexpr int kUserSlots = 16;
constexpr int kFirstUserName = 32;

void setSlot(const UiEventParsed& event) {
  // Skips the five characters of "/slot", so "/slot3" gives 3 and writes UserMod[2].
  const int n = Int32OrZero(std::string_view(event.Para).substr(5));
  LOG_DEBUG("Set user slot", n);
  if (n < 1 || n > kUserSlots) {
    LOG_WARN("User slot out of range", event.Para);
    return;
  }
  const std::string& value = event.Payload.Value;
  // -1 stands for an empty slot, so a negative lookup result is raised to 0 to keep the two apart.
  int index = -1;
  if (!value.empty()) index = std::max(0, service::ModuleIndex("/_" + value));
  service::cbStat.UserMod[n - 1] = index;
}

void replySlotNames(const UiEventParsed& event) {
  std::vector<std::string> names;
  for (int i = kFirstUserName; i < kFirstUserName + kUserSlots; ++i) {
    const std::string& name = service::cbComp.modName[i];
    // Drops the leading "/_", so "/_ch5" is listed as "ch5". Shorter names become empty strings,
    // which keeps the list at one entry per slot.
    names.push_back(name.size() >= 2 ? name.substr(2) : std::string());
  }
  Reply(event, ValueReply(event, MemberList(names)));
}

// Value "/idx3/ch5": user slot 3 (0-based, behind the first four characters)
// shows ch5.
void setSlotName(const UiEventParsed& event) {
  const auto elements = SplitSegments(event.Payload.Value);
  if (elements.size() < 2 || elements[0].size() < 4) {
    LOG_WARN("User slot name refused", event.Payload.Value);
    return;
  }
  const int slot = Int32OrZero(std::string_view(elements[0]).substr(4));
  if (slot < 0 || slot >= kUserSlots) {
    LOG_WARN("User slot out of range", event.Payload.Value);
    return;
  }
  // With "/idx3/ch5" this writes "/_ch5" to entry 35.
  service::cbComp.modName[kFirstUserName + slot] = "/_" + elements[1].substr(1);
}

}  // namespace

void HandleSystemUser(const UiEventParsed& event) {
  if (event.Para == "/get") {
    replySlotNames(event);
  } else if (event.Para == "/set") {
    setSlotName(event);
  } else if (event.Para.starts_with("/slot")) {
    setSlot(event);
  }
}

}  // namespace msg
