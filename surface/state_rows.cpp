// Rows of the command table that read or write the surface state: the user
// layers' slots ("/_system/_user"), the encoder binding ("/_system/_ui") and
// the group mute that value replies show.
#include "surface/state_rows.h"

#include "data/store.h"
#include "logger/logger.h"
#include "msg/command_handlers.h"
#include "msg/number_text.h"
#include "msg/replies.h"
#include "msg/segments.h"
#include "msg/value_requests.h"
#include "surface/cb_stat.h"

namespace surface {
namespace {

constexpr int kUserSlots = 16;

void setSlot(const msg::UiEventParsed& event) {
  const int n = msg::Int32OrZero(std::string_view(event.Para).substr(5));
  LOG_DEBUG("Set user slot", n);
  if (n < 1 || n > kUserSlots) {
    LOG_WARN("User slot out of range", event.Para);
    return;
  }
  const std::string& value = event.Payload.Value;
  int index = -1;
  if (!value.empty()) index = std::max(0, ModuleIndex("/_" + value));
  cbStat.UserMod[n - 1] = index;
}

void replySlotNames(const msg::UiEventParsed& event) {
  std::vector<std::string> names;
  for (int i = kFirstUserSlot; i < kFirstUserSlot + kUserSlots; ++i) {
    const std::string& name = cbComp.modName[i];
    names.push_back(name.size() >= 2 ? name.substr(2) : std::string());
  }
  msg::Reply(event, msg::ValueReply(event, msg::MemberList(names)));
}

// Value "/idx3/ch5": user slot 3 (0-based, behind the first four characters)
// shows ch5.
void setSlotName(const msg::UiEventParsed& event) {
  const auto elements = msg::SplitSegments(event.Payload.Value);
  if (elements.size() < 2 || elements[0].size() < 4) {
    LOG_WARN("User slot name refused", event.Payload.Value);
    return;
  }
  const int slot = msg::Int32OrZero(std::string_view(elements[0]).substr(4));
  if (slot < 0 || slot >= kUserSlots) {
    LOG_WARN("User slot out of range", event.Payload.Value);
    return;
  }
  cbComp.modName[kFirstUserSlot + slot] = "/_" + elements[1].substr(1);
}

void systemUser(const msg::UiEventParsed& event) {
  if (event.Para == "/get") {
    replySlotNames(event);
  } else if (event.Para == "/set") {
    setSlotName(event);
  } else if (event.Para.starts_with("/slot")) {
    setSlot(event);
  }
}

void encoderBinding(const msg::UiEventParsed& event) {
  if (event.Para == "/encoderBind") {
    auto it = data::UiToDataMap.find(event.Payload.Value);
    cbStat.EncBind = it == data::UiToDataMap.end() ? std::string() : std::string(it->second);
  } else if (event.Para == "/encoderUnBind") {
    cbStat.EncBind.clear();
  }
}

// Any group's bit counts, not only the first group's; a name the surface does
// not hold reads as the first channel.
bool silencedByGroup(const std::string& moduleName) {
  int m = ModuleIndex("/_" + moduleName);
  if (m < 0) m = 0;
  return cbStat.MuteGroupMask[m] != 0 || cbStat.MuteVcaMask[m] != 0;
}

}  // namespace

void RegisterStateRows() {
  msg::RegisterCommandHandler("surface state", "/_system", "/_user", systemUser);
  msg::RegisterCommandHandler("surface state", "/_system", "/_ui", encoderBinding);
  msg::InstallGroupMuteQuery(silencedByGroup);
}

}  // namespace surface
