// The dispatcher of every parsed UI event: commands are stored, forwarded,
// echoed and handled; data changes go through the pipeline.
#pragma once

#include "dsp/records.h"
#include "msg/ui_event.h"

namespace msg {

// Caller holds the mixer-state lock.
void UIInputParsedEventHandle(const UiEventParsed& event);

// The command as the UI application reads it: names without their prefixes.
// False, with a log line, when a name is too short to carry its prefix.
bool WriteUiCommandFromUIEvent(const UiEventParsed& event);

// A fixed record turned back into an event for the echo to the apps.
UiEventParsed uiCmdToParsedUiEvent(const dsp::UiCommandCmd& cmd);

}  // namespace msg
