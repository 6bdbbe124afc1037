// Commands reserved to the UI application: accepted from its pipes and the
// console, refused from the network; every other command from anyone.
#include <gtest/gtest.h>

#include "msg/sender_rights.h"

namespace msg {
namespace {

UiEventParsed command(const char* module, const char* submodule, const char* para, const char* type = "/command") {
  UiEventParsed e;
  e.Role = "/client";
  e.Client = "/android";  // a topic names whatever client its sender likes
  e.EventType = type;
  e.Module = module;
  e.Submodule = submodule;
  e.Para = para;
  return e;
}

TEST(SenderRights, UiApplicationRowsOnlyFromItsPipesAndTheConsole) {
  const struct {
    UiEventParsed event;
    bool reserved;
  } cases[] = {
      {command("/_system", "/_default", "/sysStat"), true},
      {command("/_system", "/_default", "/uiReady"), true},
      {command("/_system", "/_default", "/keepAlive"), true},
      {command("/_system", "/_default", "/audioReady"), true},
      {command("/_system", "/_default", "/syncDataFinish"), true},
      {command("/_system", "/_ui", "/usb"), true},
      {command("/_recorder", "/_stat", "/complete"), true},
      {command("/_recorder", "/_stat", "/timeSync"), true},
      {command("/_recorder", "/_stat", "/play"), false},
      {command("/_recorder", "/_transport", "/timeSync"), false},
      {command("/_system", "/_default", "/syncData"), false},
      {command("/_system", "/_default", "/shutdown"), false},
      {command("/_system", "/_default", "/dspVer"), false},
      {command("/_system", "/_default", "/keyCode"), false},
      {command("/_system", "/_scene", "/load"), false},
      {command("/_system", "/_ui", "/usbx"), false},
      {command("/_system", "/_default", "/uiready"), false},  // rows compare exactly, as the dispatcher does
      {command("/_system", "/_default", "/sysStat", "/dataChange"), false},
  };
  for (const auto& c : cases) {
    const std::string what = c.event.EventType + c.event.Module + c.event.Submodule + c.event.Para;
    EXPECT_TRUE(SenderMayCommand(EventSender::UiPipe, c.event)) << what;
    EXPECT_TRUE(SenderMayCommand(EventSender::Console, c.event)) << what;
    EXPECT_EQ(SenderMayCommand(EventSender::Network, c.event), !c.reserved) << what;
  }
}

}  // namespace
}  // namespace msg
