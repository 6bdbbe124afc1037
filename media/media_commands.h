// The command rows of the player and the recorder, the USB notices and
// "uiReady", installed into the dispatcher's command table at start-up.
#pragma once

namespace media {

void InstallMediaCommandRows();

}  // namespace media
