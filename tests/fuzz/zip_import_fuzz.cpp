// A scene pack through the import path, in a scratch board root: the archive
// is unpacked into the staging directory and its scenes moved into the scene
// directory. Whatever the archive names, nothing is written outside the board
// root, the staging directory is left empty, and only plain scene names reach
// the scene directory.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "data/state_lock.h"
#include "platform/board_root.h"
#include "scene/names.h"
#include "scene/scene_files.h"
#include "scene/scene_packs.h"
#include "scene/scene_store.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/mixer_fixture.h"
#include "tests/fuzz/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kPack = "/media/usb/SceneExport_fuzz.zip";

// <scratch>/root is the board root; <scratch> holds nothing else.
const fs::path& scratch() {
  static const fuzzsupport::ScratchDir dir("zr56fuzzzip");
  static const bool rooted = (platform::SetBoardRoot((dir.Path() / "root").string()), true);
  (void)rooted;
  return dir.Path();
}

void checkTree() {
  const fs::path root = scratch() / "root";
  for (const auto& entry : fs::directory_iterator(scratch())) FUZZ_CHECK(entry.path() == root);
  const fs::path staging = root / std::string(scene::sceneImportDir).substr(1);
  FUZZ_CHECK(!fs::exists(staging) || fs::is_empty(staging));
  for (const auto& entry : fs::directory_iterator(root / std::string(scene::sceneDir).substr(1)))
    FUZZ_CHECK(scene::IsPlainName(entry.path().filename().string()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzsupport::BuildMixerOnce();
  const fs::path root = scratch() / "root";
  fs::remove_all(root);
  fs::create_directories(root / std::string(scene::sceneDir).substr(1));
  const fs::path pack = root / std::string(kPack).substr(1);
  fs::create_directories(pack.parent_path());
  std::ofstream(pack, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  {
    data::MixerStateGuard guard(data::MixerStateMutex);
    scene::SceneLocalListInit();
    scene::SceneImport(kPack);
    fuzzsupport::DrainQueues();
  }
  checkTree();
  return 0;
}
