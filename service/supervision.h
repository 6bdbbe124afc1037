// Watchdog over the UI application and the DSP boot: reports from the UI
// application feed the supervision state, the daemon turns stale state into a
// restart of the application or a reboot of the board.
#pragma once

#include <string>

namespace service {

inline constexpr const char* externalScriptPath = "/mnt/usbhost1/exportAllDataToStorage";

// One daemon cycle's checks (the task calls it every 100 ms).
void DaemonTick();
[[noreturn]] void daemonThread();

// Restarts the UI application, with dspReboot also the DSP boot. Takes the
// mixer-state lock only for its store writes: never call it holding the lock.
void RestartApp(bool dspReboot);

// Runs the board's "reboot"; returns in any case.
void Reboot();

// The restart task of start-up: waits when the board is still booting.
void StartRestartTask();

}  // namespace service
