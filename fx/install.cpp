/*
 * Hands the insert-chain functions and the routing reset to the dispatcher; the inline handler
 * checks Para itself, so other "/_routing/_preset" commands, such as "/sync", do nothing in it.
 */
#include "fx/install.h"

#include "fx/insert_slot.h"
#include "fx/routing_reset.h"
#include "msg/command_handlers.h"
#include "msg/strip_features.h"

namespace fx {

void InstallFxSteps() {
  msg::InstallStripStep<msg::EventStep>(&msg::StripSteps::InsertSlot, InsertSlot, "insert slot");
  msg::InstallSyncFxInsert(syncFxInsert);
  msg::RegisterCommandHandler("fx", "/_routing", "/_preset", [](const msg::UiEventParsed& event) {
    if (event.Para == "/reset") ResetRouting();
  });
}

}  // namespace fx
