/*
 * Pairs neighbouring input channels and keeps their shared parameters equal. setLink records the
 * partners in cbStat.ChLinkMod and copies the even channel's values to the odd one; from then on
 * MirrorOntoLinkedChannel repeats each shared change on the partner until unsetLink clears the
 * entries. Events made by a link carry the client name "link", which keeps a change from bouncing
 * between the two channels.
 */
#include "surface/links.h"

#include <set>

#include "data/param_tables.h"
#include "data/store.h"
#include "dsp/records_json.h"
#include "logger/logger.h"
#include "msg/command_handlers.h"
#include "msg/dispatcher.h"
#include "msg/number_text.h"
#include "msg/ui_input.h"
#include "surface/cb_input.h"
#include "surface/cb_stat.h"

namespace surface {
namespace {

// Sends a change through the data-change handler as if client had made it, without passing the UI
// input path. module must be a valid index into cbComp.modName.
void ghostChange(const std::string& client, int module, const std::string& para, const std::string& value) {
  const std::string key = cbComp.modName[module] + para;
  msg::DataChangeEventHandle({client, true, key, key, value});
}

// Shared parameters in table order, each once.
template <class F>
void forEachSharedPara(F&& f) {
  std::set<std::string> seen;
  for (const auto& row : data::ChPara) {
    std::string para = "/_" + row.dataSub + "/" + row.dataPara;
    // Several table rows can give the same key, and the set lets only the first through, so f runs
    // once for each parameter.
    if (!seen.insert(para).second) continue;
    auto flag = data::ChParaLinkFlag.find(para);
    if (flag != data::ChParaLinkFlag.end() && flag->second == 1) f(para);
  }
}

// "/_system/_link" rows: the value is "ch" and a number 1..15, given to the
// link operations as the index.
void linkCommand(const msg::UiEventParsed& event) {
  if (event.Para != "/chLink" && event.Para != "/unLink") return;
  const std::string& value = event.Payload.Value;
  // "ch12" gives 12. A value too short to hold a number gives 0, which the range check below
  // refuses.
  const int n = value.size() > 2 ? msg::Int32OrZero(std::string_view(value).substr(2)) : 0;
  if (n < 1 || n > 15) {
    LOG_WARN("Link command out of range, ignored:", value);
    return;
  }
  if (event.Para == "/chLink") setLink(n, event);
  else unsetLink(n, event.Client);
}

}  // namespace

std::string dataKeyToLinkPara(const std::string& key) {
  // Segments start at each "/"; the module is the first.
  const size_t second = key.find('/', 1);
  const std::string para = second == std::string::npos ? std::string() : key.substr(second);
  LOG_DEBUG("Link para", para);
  return para;
}

bool FromLink(const msg::UiEventParsed& event) { return event.Client == "link" || event.Client == "/link"; }

void setLink(int mod, const msg::UiEventParsed&) {
  LOG_DEBUG("Set link", mod);
  // Checked before lockInput, so that this early return cannot leave the input locked.
  if (mod < 0 || mod > 15) return;
  lockInput();
  // Either channel of a pair may be given: 6 and 7 both make 6 the master and 7 the slave.
  const int master = mod - mod % 2;
  const int slave = master + 1;
  // The pair is panned hard left and right. On a pair not yet linked, ChLinkMod is still -1 here,
  // so MirrorOntoLinkedChannel cannot copy one side's pan to the other.
  ghostChange("", master, "/_send/sendLRPan", "-100");
  ghostChange("", slave, "/_send/sendLRPan", "100");
  ghostChange("", master, "/_output/link", "1");
  ghostChange("", slave, "/_output/link", "1");
  cbStat.ChLinkMod[master] = slave;
  cbStat.ChLinkMod[slave] = master;
  const std::string& slaveName = cbComp.modName[slave];
  forEachSharedPara([&](const std::string& para) {
    LOG_DEBUG("Link para", slaveName, para);
    const std::string value = data::GetValue(cbComp.modName[master] + para);
    // The client part "link" makes FromLink true for these copies, so they are not mirrored back
    // to the master. The value is escaped as JSON because it comes from the store as plain text.
    msg::UiInputEventHandleHeld({"/dataChange", "/client/link/dataChange" + slaveName + para, "",
                                 "{\"Value\":" + dsp::JsonString(value) + "}"});
  });
  unLockInput();
}

void unsetLink(int mod, const std::string& client) {
  LOG_DEBUG("Unset link", mod, client);
  if (mod < 0 || mod > 15) return;
  const int first = mod - mod % 2;
  // Mirroring ends before the link keys change. Parameter values and pans stay as the link left
  // them.
  cbStat.ChLinkMod[first] = -1;
  cbStat.ChLinkMod[first + 1] = -1;
  ghostChange("/cb", first, "/_output/link", "0");
  ghostChange("/cb", first + 1, "/_output/link", "0");
}

void MirrorOntoLinkedChannel(const msg::UiEventParsed& event, const msg::DataChangeEvent& record) {
  if (FromLink(event) || event.Module.find("/_ch") == std::string::npos) return;
  // An unknown channel name has no partner (it must not stand for channel 1).
  const int m = surface::ModuleIndex(event.Module);
  // Only indices 0 to 15 have an entry in ChLinkMod, and -1 there means the channel is not linked.
  if (m < 0 || m >= 16 || cbStat.ChLinkMod[m] < 0) return;
  LOG_DEBUG("It's ch module and linked");
  auto flag = data::ChParaLinkFlag.find(dataKeyToLinkPara(record.Key));
  if (flag == data::ChParaLinkFlag.end() || flag->second != 1) return;
  // The partner gets the same event with only module and client replaced: a change of
  // "/_ch3/_eq/gain1" is sent on for "/_ch4". Without the new client name the two channels would
  // mirror each other without end.
  msg::UiEventParsed partner = event;
  partner.Module = cbComp.modName[cbStat.ChLinkMod[m]];
  partner.Client = "link";
  msg::UIInputParsedEventHandle(partner);
}

void SwitchChannelLink(const msg::UiEventParsed& event) {
  if ((event.Submodule != "/_output" && event.Submodule != "/_outputTiny") || event.Para != "/link") return;
  // The channel's index: "/_ch12" gives 11; other modules have no link.
  const int k = surface::ModuleIndex(event.Module);
  if (k < 0 || k >= 16) return;
  LOG_DEBUG("Link command", k, event.Payload.Value);
  // Values other than "1" and "0" leave the link as it is.
  if (event.Payload.Value == "1") setLink(k, event);
  else if (event.Payload.Value == "0") unsetLink(k, event.Client);
}

void RegisterLinkCommands() { msg::RegisterCommandHandler("surface links", "/_system", "/_link", linkCommand); }

}  // namespace surface
