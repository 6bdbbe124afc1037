// Surface events to UI events: what a button press, fader move or encoder
// turn means in the current layer and work mode. Runs under the mixer-state
// lock, for surface events and for UI changes dressed as surface events.
#pragma once

#include "msg/ui_event.h"
#include "surface/control_board_event.h"

namespace surface {

// Updates the surface at once and returns the UI event of client "cb" to
// dispatch; an empty topic means nothing to do.
msg::UiEvent CBEventToUiEvent(const ControlBoardEvent& event);

// Parts of the conversion, by component.
msg::UiEvent buttonEvent(const ControlBoardEvent& event);
msg::UiEvent faderEvent(const ControlBoardEvent& event);
msg::UiEvent encoderEvent(const ControlBoardEvent& event);

// "/client/cb/dataChange" + key, or "/client/cb/command/_system/_ui/" + para.
msg::UiEvent DataChangeTopic(const std::string& key, const std::string& payload);
msg::UiEvent UiCommandTopic(const std::string& para, const std::string& payload);

}  // namespace surface
