/*
 * Routes a surface event to the converter for its component and stamps the common type on what
 * comes back; two small builders compose the topics.
 */
#include "surface/cb_events.h"

#include "cb/cb_data.h"
#include "logger/logger.h"
#include "msg/data_change.h"
#include "surface/surface_state.h"

namespace surface {

msg::UiEvent DataChangeTopic(const std::string& key, const std::string& payload) {
  return {"", "/client/cb/dataChange" + key, "", payload};
}

msg::UiEvent UiCommandTopic(const std::string& para, const std::string& payload) {
  return {"", "/client/cb/command/_system/_ui/" + para, "", payload};
}

msg::UiEvent CBEventToUiEvent(const ControlBoardEvent& event) {
  if (event.Ignore) return {};
  LOG_DEBUG("CB input event to ui event");
  msg::UiEvent out;
  if (event.Comp == "Btn") {
    out = buttonEvent(event);
  } else if (event.Comp == "Fader") {
    out = faderEvent(event);
  } else if (event.Comp == "Enc") {
    out = encoderEvent(event);
  } else if (event.Comp == "EncEnable") {
    LOG_DEBUG("Encoder bind cb event in");
    cb::SetData("/enc", 0, event.Value);
  }
  // Set even when a converter refused and returned an empty event, so the topic, not the type,
  // tells whether there is anything to dispatch.
  out.Type = "/dataChange";
  LOG_DEBUG("Convert CB event", Describe(event), "to UI event", "{" + out.Type, out.Topic, out.Payload + "}");
  return out;
}

}  // namespace surface
