// The web UI files of the device image: the browser mixer console in the
// ZR56 root, a small placeholder page in the KV31 root, so the web server has
// something to serve and tests can tell the roots apart.
#pragma once

#include <string>

namespace sim {

// <root>/data/local/tmp/web/zr56/: the console (web/console/ of the source
// tree and the MQTT.js browser bundle as vendor/mqtt.min.js), replaced on
// every lay-out so the root serves the console of this build.
// <root>/data/local/tmp/web/kv31/index.html: a placeholder, left as it is
// when it exists. A missing console source is reported on standard error
// and the placeholder page is used for the ZR56 root as well.
void LayOutWebRoots(const std::string& root);

}  // namespace sim
