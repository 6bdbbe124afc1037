/*
 * Checks that a name can stand as one path component, refusing it rather than altering it.
 */
#include "scene/names.h"

namespace scene {

bool IsPlainName(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
  return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

}  // namespace scene
