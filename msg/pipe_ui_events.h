// The UI application's packets become UI events of the client "android":
// data packets as data changes, command packets as commands with a reply id.
#pragma once

#include <functional>
#include <string_view>

#include "msg/ui_event.h"

namespace msg {

using UiEventSink = std::function<void(const msg::UiEvent&)>;

// The events of one read of the data pipe / command pipe, in packet order.
// Packets whose key has fewer than three segments are dropped with a log line.
void DataPacketsToUiEvents(std::string_view msg, const UiEventSink& sink);
void CommandPacketsToUiEvents(std::string_view msg, const UiEventSink& sink);

// The DSP link's receive callbacks: each event enters the UI event chain
// (UiInputEventHandle, which takes the mixer state lock per event).
void DspMsgDataReceiveCallBack(std::string_view msg);
void DspMsgCommandReceiveCallBack(std::string_view msg);

}  // namespace msg
