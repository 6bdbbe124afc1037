/*
 * Fills the two web roots of the board. The ZR56 root gets the console copied from the build's
 * source paths, and a failure there falls back to a placeholder page; the KV31 root gets a
 * placeholder in any case. Problems with the sources or a copy are printed and turned into a false
 * result.
 */
#include "sim/web_files.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/file_util.h"
#include "sim/root_files.h"

namespace sim {
namespace {

namespace fs = std::filesystem;

// Set by the build: where the console's files and its npm packages are.
#ifndef ZR56_WEB_CONSOLE_DIR
#define ZR56_WEB_CONSOLE_DIR ""
#endif
#ifndef ZR56_WEB_MQTT_BUNDLE
#define ZR56_WEB_MQTT_BUNDLE ""
#endif

constexpr const char* kZr56Web = "/data/local/tmp/web/zr56";
constexpr const char* kKv31Web = "/data/local/tmp/web/kv31";

std::string placeholderPage(const char* dir, const char* title) {
  return std::string("<!doctype html>\n<html><head><meta charset=\"utf-8\"><title>") + title +
         "</title></head>\n<body><h1>" + title + "</h1><p>Simulated web UI (" + dir + ").</p></body></html>\n";
}

void writePlaceholder(const std::string& root, const char* dir, const char* title) {
  const std::string index = std::string(dir) + "/index.html";
  // An existing page is kept, including a console index.html that was copied before a later step
  // failed.
  if (!platform::FileExists(RootPath(root, index))) WriteRootFile(root, index, placeholderPage(dir, title));
}

bool copyInto(const fs::path& from, const std::string& root, const std::string& boardPath) {
  std::string error;
  // The parent directory has to exist before the copy.
  MakeRootDir(root, fs::path(boardPath).parent_path().string());
  if (platform::CopyFile(from.string(), RootPath(root, boardPath), 0644, &error)) return true;
  std::fprintf(stderr, "zr56sim: web console: %s\n", error.c_str());
  return false;
}

// Every file below web/console/ except the console's own unit tests.
bool layOutConsole(const std::string& root) {
  const fs::path source = ZR56_WEB_CONSOLE_DIR;
  std::error_code ec;
  if (source.empty() || !fs::is_directory(source, ec)) {
    std::fprintf(stderr, "zr56sim: web console sources not found at '%s'\n", source.c_str());
    return false;
  }
  bool ok = true;
  for (auto it = fs::recursive_directory_iterator(source, ec); !ec && it != fs::end(it); it.increment(ec)) {
    const fs::path relative = fs::relative(it->path(), source);
    // The path is relative to the source, so just the top-level tests directory is skipped; a
    // deeper one of that name is copied.
    if (it->is_directory() && relative == "tests") {
      it.disable_recursion_pending();
      continue;
    }
    // The copy stands left of the && so that it still runs after an earlier failure.
    if (it->is_regular_file()) ok = copyInto(it->path(), root, std::string(kZr56Web) + "/" + relative.string()) && ok;
  }
  // Without the bundle the lay-out counts as failed, although the console files are already in
  // place.
  if (!fs::is_regular_file(ZR56_WEB_MQTT_BUNDLE, ec)) {
    std::fprintf(stderr, "zr56sim: the MQTT.js bundle is missing at '%s': run scripts/install-deps.sh\n",
                 ZR56_WEB_MQTT_BUNDLE);
    return false;
  }
  return copyInto(ZR56_WEB_MQTT_BUNDLE, root, std::string(kZr56Web) + "/vendor/mqtt.min.js") && ok;
}

}  // namespace

void LayOutWebRoots(const std::string& root) {
  if (!layOutConsole(root)) writePlaceholder(root, kZr56Web, "ZR56 mixer");
  writePlaceholder(root, kKv31Web, "KV31 mixer");
}

}  // namespace sim
