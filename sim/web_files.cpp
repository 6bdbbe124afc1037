#include "sim/web_files.h"

#include "platform/file_util.h"
#include "sim/root_files.h"

namespace sim {
namespace {

struct WebRoot {
  const char* dir;
  const char* title;
};

const WebRoot kWebRoots[] = {
    {"/data/local/tmp/web/zr56", "ZR56 mixer"},
    {"/data/local/tmp/web/kv31", "KV31 mixer"},
};

std::string indexPage(const WebRoot& web) {
  return std::string("<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>") + web.title +
         "</title></head>\n<body><h1>" + web.title + "</h1><p>Simulated web UI (" + web.dir +
         ").</p></body></html>\n";
}

}  // namespace

void LayOutWebRoots(const std::string& root) {
  for (const auto& web : kWebRoots) {
    const std::string index = std::string(web.dir) + "/index.html";
    if (!platform::FileExists(RootPath(root, index))) WriteRootFile(root, index, indexPage(web));
  }
}

}  // namespace sim
