// The web UI files of the device image: one small page per product line, so
// the web server has something to serve and tests can tell the roots apart.
#pragma once

#include <string>

namespace sim {

// <root>/data/local/tmp/web/zr56/index.html and .../kv31/index.html; an
// existing page is left as it is.
void LayOutWebRoots(const std::string& root);

}  // namespace sim
