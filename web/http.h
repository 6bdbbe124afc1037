// The web UI: static files on port 8888.
#pragma once

#include <string>

namespace web {

inline constexpr unsigned short kWebUiPort = 8888;

// The web root for a device model: the second product line's UI when the
// model starts with "2", the mixer's own otherwise (a board path).
const char* WebRootFor(const std::string& deviceModel);

// Serves the web root of the model; never returns. The process ends when the
// port cannot be bound.
void httpRun(std::string deviceModel);

}  // namespace web
