#include "msg/ui_input.h"

#include "logger/logger.h"

namespace msg {

// The dispatcher and the request replies attach here as they land.
void UiInputEventHandle(const UiEvent& event) {
  LOG_DEBUG("UI input event handle", "{" + event.Type, event.Topic, event.Value, event.Payload + "}");
}

}  // namespace msg
