// Commands that only the UI application gives. Its state reports drive the
// supervision (a "dspBoot" that never completes reboots the board, a missing
// keep-alive restarts the application) and its reports of the USB stick and
// of a finished data sync start and stop work, and its media engine's reports
// end the current song and give the play position; from anyone else they
// would let any app on the network reboot the board, stop a recording, skip
// a song or fake where it stands.
#pragma once

#include "msg/ui_event.h"

namespace msg {

// True when the sender may give this command: any sender for a command not
// reserved to the UI application, its pipes and the developer console for
// one that is. A refusal is logged (Warning).
bool SenderMayCommand(EventSender sender, const UiEventParsed& event);

}  // namespace msg
