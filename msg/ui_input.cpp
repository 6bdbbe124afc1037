#include "msg/ui_input.h"

#include "data/state_lock.h"
#include "logger/logger.h"
#include "msg/device_token_request.h"
#include "msg/dispatcher.h"
#include "msg/rights_checks.h"
#include "msg/rights_request.h"
#include "msg/secret_mask.h"
#include "msg/sender_rights.h"
#include "msg/ui_event_parse.h"
#include "msg/user_input.h"
#include "msg/value_requests.h"

namespace msg {
namespace {

// user: none for the service's own parts, the UI application's pipes, the
// surface and RS485, which are never checked.
void handleInputEvent(const UiEvent& event, const EventUser* user) {
  LOG_DEBUG("UI input event handle", "{" + event.Type, event.Topic, event.Value,
            ForLog(event.Topic, event.Payload) + "}");
  if (event.Topic.empty()) return;
  if (event.Type == "/dataChange" || event.Type == "/command") {
    UiEventParsed parsed;
    if (!UnmarshalUiEvent(event, parsed)) return;
    if (!SenderMayCommand(event.Sender, parsed)) return;
    if (user && !UserMayApply(*user, parsed)) return;
    logger::NoteSecret(parsed.Module + parsed.Submodule + parsed.Para, parsed.Payload.Value);
    UIInputParsedEventHandle(parsed);
  } else if (event.Type == "/dataRequest" || event.Type == "/statusRequest") {
    UiRequestEvent request;
    if (!UnmarshalRequestEvent(event, request)) return;
    if (user) KeepReadableEntries(*user, event, request);
    if (event.Type == "/dataRequest") {
      LOG_DEBUG("Data request event handle");
      DataRequestHandle(request);
    } else {
      LOG_DEBUG("Status request event handle");
      StatusRequestHandle(request);
    }
  } else if (event.Type == "/rightsRequest") {
    UiRequestEvent request;
    if (UnmarshalRequestEvent(event, request)) RightsRequestHandle(request, user);
  }
}

}  // namespace

void UiInputEventHandle(const UiEvent& event) {
  // One UI event is one step of the mixer state, whichever task delivers it.
  data::MixerStateGuard guard(data::MixerStateMutex);
  handleInputEvent(event, nullptr);
}

void UiInputEventHandleHeld(const UiEvent& event) { handleInputEvent(event, nullptr); }

void UserInputEventHandle(const UiEvent& event, const EventUser& user) {
  // Logins are no part of the mixer state; their file writes must not hold up changes.
  if (event.Type == "/deviceToken") return DeviceTokenRequestHandle(event, user);
  data::MixerStateGuard guard(data::MixerStateMutex);
  handleInputEvent(event, &user);
}

void UserInputEventHandleHeld(const UiEvent& event, const EventUser& user) { handleInputEvent(event, &user); }

}  // namespace msg
