// Scene benchmark: time and peak memory of a scene save and load of the full
// store, and of the export and import of a pack of 50 scenes, run in-process
// in a board root of its own.
//
// Peak memory is the rise of the process's peak resident set over the phase
// (the peak is reset before each phase), on top of the resident set before it.
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "data/store.h"
#include "dsp/queues.h"
#include "msg/ui_event.h"
#include "platform/board_root.h"
#include "scene/scene_list.h"
#include "scene/scene_packs.h"
#include "scene/scene_store.h"
#include "system_state/usb_state.h"

namespace {

namespace fs = std::filesystem;

long statusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
  return -1;
}

void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void phase(const char* name, int repeat, const std::function<void()>& body) {
  resetPeak();
  const long before = statusKb("VmRSS:");
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < repeat; ++i) body();
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / repeat;
  std::printf("%-28s %9.2f ms  rss before %6ld KiB  peak rise %6ld KiB\n", name, ms, before,
              statusKb("VmHWM:") - before);
}

}  // namespace

int main() {
  char pattern[] = "/tmp/zr56scenebench.XXXXXX";
  const std::string root = ::mkdtemp(pattern);
  platform::SetBoardRoot(root);
  for (const char* dir : {"/data/local/tmp/scene", "/data/local/tmp/data", "/mnt/usbhost1", "/bin"})
    fs::create_directories(root + dir);
  std::ofstream(root + "/bin/sync") << "#!/bin/sh\n";
  fs::permissions(root + "/bin/sync", fs::perms::owner_all);
  data::InitDataMap();
  data::DataKVMap["/_system/_default/dataVersion"] = "1.0";
  system_state::SetUsbMounted(true);

  // Nobody reads the UI application's pipe here.
  std::atomic<bool> done{false};
  std::thread drain([&] {
    while (!done) {
      while (dsp::ChanWriteUiCmd.TryPop()) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });

  std::printf("store: %zu keys\n", data::DataKVMap.size());
  phase("scene save (full store)", 20, [] { scene::SceneSaveData("bench"); });
  std::printf("scene file: %ju bytes\n", static_cast<uintmax_t>(fs::file_size(root + "/data/local/tmp/scene/bench")));
  msg::UiEventParsed load{"/client", "/app1", "/command", "/_system", "/_scene", "/load", false, {"", "bench"}};
  phase("scene load (full store)", 20, [&] { scene::SceneLoadData(load); });

  std::vector<std::string> names;
  for (int i = 0; i < 50; ++i) {
    names.push_back("s" + std::to_string(i));
    fs::copy_file(root + "/data/local/tmp/scene/bench", root + "/data/local/tmp/scene/" + names.back());
  }
  scene::SceneLocalListInit();
  phase("export 50 scenes", 1, [&] { scene::SceneExport(names); });
  std::string pack;
  for (const auto& e : fs::directory_iterator(root + "/mnt/usbhost1")) pack = e.path().filename().string();
  std::printf("pack: %ju bytes\n", static_cast<uintmax_t>(fs::file_size(root + "/mnt/usbhost1/" + pack)));
  for (const auto& name : names) fs::remove(root + "/data/local/tmp/scene/" + name);
  phase("import 50 scenes", 1, [&] { scene::SceneImport("/mnt/usbhost1/" + pack); });
  std::printf("listed after import: %zu\n", scene::localScenes.size());

  done = true;
  drain.join();
  fs::remove_all(root);
}
