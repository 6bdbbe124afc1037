#include "fx/insert_slot.h"

#include "data/store.h"
#include "dsp/queues.h"
#include "fx/fx_data.h"
#include "fx/module_update.h"
#include "logger/logger.h"
#include "msg/data_change.h"

namespace fx {
namespace {

// The service's own change: the requester sees it too.
void ghostChange(const char* what, const std::string& key, const std::string& value) {
  const msg::DataChangeEvent event{"/dm", true, key, key, value};
  msg::DataChangeEventHandle(event);
  LOG_DEBUG(what, msg::DescribeDataChange(event));
}

void zeroOnDsp(const std::string& key) {
  if (auto par = dspParaOf(key)) dsp::ChanWriteDspCmd.Push({*par, 0});
}

void queueChain(const std::string& mod) {
  for (const auto& cmd : genDspCmdFromModUpdate(mod)) dsp::ChanWriteDspCmd.Push(cmd);
}

std::string linkOf(const std::string& fx) {
  const std::string key = genFxLinkKey(fx);
  return key.empty() ? std::string() : data::GetValue(key);
}

// Refuses what would store values under keys the tables do not have.
bool acceptable(const std::string& mod, const std::string& slot, const std::string& fx) {
  if (!isInsertModule(mod)) {
    LOG_WARN("Insert refused, no module with insert slots:", mod);
    return false;
  }
  if (!data::DataDefault.count(genModInsertKey(mod, slot))) {
    LOG_WARN("Insert refused, module has no slot:", mod, slot);
    return false;
  }
  if (!fxInsertMap.count(fx)) {
    LOG_WARN("Insert refused, unknown effect:", fx);
    return false;
  }
  return true;
}

}  // namespace

void InsertSlot(const msg::UiEventParsed& event) {
  const std::string mod = event.Module.size() > 2 ? event.Module.substr(2) : std::string();
  const std::string slot = event.Para.empty() ? std::string() : event.Para.substr(1);
  const std::string& fx = event.Payload.Value;
  LOG_DEBUG("Insert", event.Client, event.Module + event.Submodule + event.Para, mod, slot, fx);
  if (!acceptable(mod, slot, fx)) return;

  // The effect leaves its old place first, so it is never in two slots.
  if (fx != "off" && linkOf(fx) != "off") ReleaseFx(fx);
  const std::string slotKey = genModInsertKey(mod, slot);
  const std::string current = data::GetValue(slotKey);
  if (current != "off") {
    if (linkOf(current) != "off") ReleaseFx(current);
    ReleaseSlot(mod, slot);
  }
  ghostChange("Insert data change event", slotKey, fx);
  if (fx != "off") ghostChange("Insert data change event", genFxLinkKey(fx), "/" + mod + "/" + slot);
  queueChain(mod);
}

void ReleaseFx(const std::string& fx) {
  LOG_DEBUG("Release fx", fx);
  const std::string linkKey = genFxLinkKey(fx);
  const std::string link = linkOf(fx);
  if (link == "off" || link.empty()) return;
  // Apps and library loads write Link values directly, so the Link may name
  // a slot that holds another effect, or no slot at all: only a slot that
  // really holds this effect is emptied.
  const auto elements = linkPathElements(link);
  if (elements.size() < 2) {
    LOG_WARN("Release fx, Link names no slot:", fx, link);
  } else if (const std::string slotKey = genModInsertKey(elements[0].substr(1), elements[1].substr(1));
             data::GetValue(slotKey) != fx) {
    LOG_WARN("Release fx, slot does not hold it:", fx, link);
  } else {
    ghostChange("Release Data change event", slotKey, "off");
    zeroOnDsp(slotKey);
  }
  ghostChange("Release Data change event", linkKey, "off");
  zeroOnDsp(linkKey);
}

void ReleaseSlot(const std::string& mod, const std::string& slot) {
  LOG_DEBUG("Release slot", mod, slot);
  const std::string slotKey = genModInsertKey(mod, slot);
  const std::string fx = data::GetValue(slotKey);
  LOG_DEBUG("Fx", fx);
  if (fx == "off" || fx.empty()) return;
  // A name that is no effect has no Link to clear.
  if (fxInsertMap.count(fx)) ghostChange("Release Data change event", genFxLinkKey(fx), "off");
  else LOG_WARN("Release slot, not an effect:", fx);
  ghostChange("Release Data change event", slotKey, "off");
}

void syncFxInsert() {
  for (const auto& mod : insertModules()) queueChain(mod);
}

}  // namespace fx
