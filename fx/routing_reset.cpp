/*
 * Goes through the routing table row by row, storing a default and then sending it on, with one
 * sync at the end.
 */
#include "fx/routing_reset.h"

#include "data/param_tables.h"
#include "data/store.h"
#include "dsp/queues.h"
#include "msg/command_handlers.h"
#include "msg/data_change.h"

namespace fx {
namespace {

void sendSync() {
  dsp::ChanWriteUiCmd.Push({"dm", "routing", "preset", "sync", ""});
  msg::UiEventParsed sync;
  sync.Client = "/dm";
  sync.EventType = "/command";
  sync.Module = "/_routing";
  sync.Submodule = "/_preset";
  sync.Para = "/sync";
  msg::pubCommandMsg(sync);
}

}  // namespace

void ResetRouting() {
  for (const auto& row : data::CommandRoutingPara) {
    const std::string key = "/_routing/_" + row.sub + "/" + row.para;
    data::DataKVMap[key] = row.init;
    auto recall = data::KeyRecallFlag.find(key);
    // A row without a recall flag, or with a false one, changes in the store only.
    if (recall == data::KeyRecallFlag.end() || !recall->second) continue;
    dsp::ChanWriteUiCmd.Push({"dm", "routing", row.sub, row.para, row.init});
    // Storing and sending alternate, so a failure here leaves the later rows with their old stored
    // values.
    if (!msg::RouteToDsp(key, row.init)) return;
  }
  sendSync();
}

}  // namespace fx
