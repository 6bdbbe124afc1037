// The version keys of the store, filled once at start.
#pragma once

#include <string>

namespace service {

// Service, DSP, surface and bridge versions under their labelled keys; with
// a bridge of the 3.x line also the expansion I/O board's name and the clock
// role it implies. The store's set-up calls it with the state lock held.
void setVersionCallback();

// Label of a known expansion I/O model ("1.0" -> "EXP IO:    AES-1616"),
// empty for an unknown one.
std::string ExpIoBoardName(const std::string& model);

}  // namespace service
