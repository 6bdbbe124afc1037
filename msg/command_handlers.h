// Handlers of the command table, one per module/submodule group. Each runs
// after the command was stored, forwarded and echoed; the caller holds the
// mixer-state lock.
#pragma once

#include "msg/ui_event.h"

namespace msg {

// Runs the handler that the event's module, submodule and para name, if any.
void RunCommandHandler(const UiEventParsed& event);

void HandleSystemDefault(const UiEventParsed& event);
void HandleSystemUi(const UiEventParsed& event);
void HandleSystemUser(const UiEventParsed& event);
void HandleSystemScene(const UiEventParsed& event);
void HandleRouting(const UiEventParsed& event);

// The DSP's master output on (parameter 17956868 = 0x01120004, value 0).
void enableDspMasterOutput();

}  // namespace msg
