// The service's entry point: start-up in its fixed order, then the console.
#pragma once

#include <string>

namespace service {

// First two bytes of the board's version file; picks the web UI.
extern std::string deviceModel;

int Main(int argc, char** argv);

}  // namespace service
