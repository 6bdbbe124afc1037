// The dispatcher of every parsed UI event: commands are stored, forwarded,
// echoed and handled; data changes go through the pipeline.
#pragma once

#include <cstddef>

#include "dsp/records.h"
#include "msg/ui_event.h"

namespace msg {

// Longest command value taken; every real one (a list of scene names to
// export) is far shorter.
inline constexpr size_t kMaxCommandValueBytes = 65536;

// Caller holds the mixer-state lock. A value longer than its bound is
// refused with one log line per episode: nothing stored, nothing sent.
void UIInputParsedEventHandle(const UiEventParsed& event);

// The command as the UI application reads it: names without their prefixes.
// False, with a log line, when a name is too short to carry its prefix.
bool WriteUiCommandFromUIEvent(const UiEventParsed& event);

// A fixed record turned back into an event for the echo to the apps.
UiEventParsed uiCmdToParsedUiEvent(const dsp::UiCommandCmd& cmd);

}  // namespace msg
