// Inserting effects into slots and releasing them. The slot and Link values
// in the store are the only record of which effect sits where; every change
// goes through the data-change pipeline as a ghost change from "/dm", and the
// DSP learns the chains only from the commands queued here. Caller holds the
// mixer-state lock.
#pragma once

#include <string>

#include "msg/ui_event.h"

namespace fx {

// A data change of "/insertSlot1" or "/insertSlot2": module from Module
// ("/_ch3"), slot from Para, effect name (or "off") from the value.
void InsertSlot(const msg::UiEventParsed& event);

// Takes the effect out of the slot its Link names.
void ReleaseFx(const std::string& fx);

// Empties one slot; the caller sends the module's chain afterwards.
void ReleaseSlot(const std::string& mod, const std::string& slot);

// Sends every module's insert chain to the DSP again.
void syncFxInsert();

}  // namespace fx
