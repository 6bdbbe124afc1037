#include "msg/sender_rights.h"

#include "logger/logger.h"
#include "msg/command_handlers.h"

namespace msg {

// Who may send a row is written in its command table.
bool SenderMayCommand(EventSender sender, const UiEventParsed& event) {
  if (event.EventType != "/command" || sender == EventSender::UiPipe || sender == EventSender::Console) return true;
  if (!UiApplicationOnlyRow(event.Module, event.Submodule, event.Para)) return true;
  LOG_WARN("Command refused, only the UI application sends it", event.Client,
           event.Module + event.Submodule + event.Para);
  return false;
}

}  // namespace msg
