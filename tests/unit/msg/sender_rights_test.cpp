// Commands reserved to the UI application: accepted from its pipes and the
// console, refused from the network; every other command from anyone.
#include <gtest/gtest.h>

#include "msg/command_handlers.h"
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

// Who may send a row is written in the command tables: the service's own and
// a feature's (the media engine's reports, in the media rows, are checked
// end to end by the media player's black-box test).
TEST(SenderRights, UiApplicationRowsOnlyFromItsPipesAndTheConsole) {
  static const bool installed = RegisterCommandRows(
      "sender rights test", "/_test", "/_stat",
      {{"/report", [](const UiEventParsed&) {}, CommandSender::UiApplication}, {"", [](const UiEventParsed&) {}}});
  ASSERT_TRUE(installed);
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
      {command("/_test", "/_stat", "/report"), true},
      {command("/_test", "/_stat", "/other"), false},  // a row for every para says nothing of this one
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
