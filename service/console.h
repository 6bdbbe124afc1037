// Developer console on standard input.
#pragma once

#include <string>

namespace service {

// One console line: getData, setData, uiCommand, uiData or setDsp.
void HandleConsoleLine(const std::string& line);

// The main task's last step; never returns. Reads standard input only while
// the configuration enables the console.
[[noreturn]] void consoleThread();

}  // namespace service
