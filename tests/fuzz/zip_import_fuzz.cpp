// A scene pack through the import path, in a scratch board root: the archive
// is unpacked into the staging directory and its scenes moved into the scene
// directory. Whatever the archive names, every file the unpacking writes lies
// below its destination, the import leaves no file anywhere but the pack and
// plain scene names in the scene directory, and the staging directory empty.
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
#include "scene/unzip.h"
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

fs::path boardPath(const char* path) { return scratch() / "root" / std::string(path).substr(1); }

// The paths the unpacking reports, each resolved through the links on its
// way: below dest and a plain file, at any depth and for absolute names too.
void checkUnzip() {
  const fs::path dest = scratch() / "root" / "unzip";
  fs::create_directories(dest);
  const fs::path real = fs::canonical(dest);
  for (const auto& written : scene::Unzip(boardPath(kPack).string(), dest.string()).written) {
    const fs::path resolved = fs::weakly_canonical(written);
    const fs::path inside = resolved.lexically_relative(real);
    FUZZ_CHECK(!inside.empty() && *inside.begin() != ".." && *inside.begin() != ".");
    FUZZ_CHECK(fs::is_regular_file(fs::symlink_status(resolved)));
  }
  fs::remove_all(dest);
}

// Every file in the scratch directory, at any depth: only the pack and plain
// scene names in the scene directory.
void checkTree() {
  const fs::path scenes = boardPath(scene::sceneDir);
  for (const auto& entry : fs::recursive_directory_iterator(scratch())) {
    if (entry.symlink_status().type() == fs::file_type::directory) continue;
    const fs::path& path = entry.path();
    FUZZ_CHECK(path == boardPath(kPack) ||
               (path.parent_path() == scenes && scene::IsPlainName(path.filename().string())));
  }
  const fs::path staging = boardPath(scene::sceneImportDir);
  FUZZ_CHECK(!fs::exists(staging) || fs::is_empty(staging));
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
  checkUnzip();
  {
    data::MixerStateGuard guard(data::MixerStateMutex);
    scene::SceneLocalListInit();
    scene::SceneImport(kPack);
    fuzzsupport::DrainQueues();
  }
  checkTree();
  return 0;
}
