// Scene, pack and slot names become file names: only plain names are taken.
#pragma once

#include <string_view>

namespace scene {

// False for "", ".", "..", a name holding "/" or NUL, or one longer than a
// file name may be (255 bytes).
bool IsPlainName(std::string_view name);

}  // namespace scene
