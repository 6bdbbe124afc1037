#include "msg/sender_rights.h"

#include <array>
#include <string_view>

#include "logger/logger.h"

namespace msg {
namespace {

struct Row {
  std::string_view module, submodule, para;
};

constexpr std::array<Row, 8> kUiApplicationOnly = {{
    {"/_system", "/_default", "/sysStat"},
    {"/_system", "/_default", "/uiReady"},
    {"/_system", "/_default", "/keepAlive"},
    {"/_system", "/_default", "/audioReady"},
    {"/_system", "/_default", "/syncDataFinish"},
    {"/_system", "/_ui", "/usb"},
    // The media engine's reports: the end of a song and the play position.
    {"/_recorder", "/_stat", "/complete"},
    {"/_recorder", "/_stat", "/timeSync"},
}};

bool uiApplicationOnly(const UiEventParsed& e) {
  for (const auto& row : kUiApplicationOnly)
    if (e.Module == row.module && e.Submodule == row.submodule && e.Para == row.para) return true;
  return false;
}

}  // namespace

bool SenderMayCommand(EventSender sender, const UiEventParsed& event) {
  if (event.EventType != "/command" || sender == EventSender::UiPipe || sender == EventSender::Console) return true;
  if (!uiApplicationOnly(event)) return true;
  LOG_WARN("Command refused, only the UI application sends it", event.Client,
           event.Module + event.Submodule + event.Para);
  return false;
}

}  // namespace msg
