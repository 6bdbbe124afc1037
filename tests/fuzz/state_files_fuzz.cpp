// The files the service reads its state from, each through its real reader:
// the system configuration, the auto-save, a scene file, a library slot file
// and the library-name file; and the shared tables' encoding, whose texts the
// other processes decode. The first byte picks the file, the rest is its
// content. What loads must survive its own encoding unchanged.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>

#include "data/json_text.h"
#include "data/persistence.h"
#include "data/state_lock.h"
#include "data/store.h"
#include "data/store_bounds.h"
#include "scene/lib_name.h"
#include "scene/libraries.h"
#include "scene/scene_files.h"
#include "scene/scene_store.h"
#include "service/sys_config.h"
#include "tests/fuzz/fuzz_check.h"
#include "tests/fuzz/mixer_fixture.h"
#include "tests/unit/support/temp_board_root.h"

namespace {

const testsupport::TempBoardRoot& boardRoot() {
  static const testsupport::TempBoardRoot root;
  return root;
}

// The store's entries, all of them or the table keys' only, in key order.
std::map<std::string, std::string> entries(const data::TextMap& store, bool tableKeysOnly = false) {
  std::map<std::string, std::string> out;
  for (const auto& [key, value] : store)
    if (!tableKeysOnly || data::IsTableKey(key)) out.emplace(key, value);
  return out;
}

// Refused: the store is untouched, value for value. Taken: the table values
// it then holds are written and read back as they are (keys outside the
// tables may be bounded on the way).
void autoSave(std::string_view text) {
  data::MixerStateGuard guard(data::MixerStateMutex);
  const data::TextMap before = data::DataKVMap;
  if (!data::ApplyAutoSave(text)) {
    FUZZ_CHECK(entries(data::DataKVMap) == entries(before));
    return;
  }
  const auto loaded = entries(data::DataKVMap, true);
  FUZZ_CHECK(data::ApplyAutoSave(data::EncodePersistentStore()));
  FUZZ_CHECK(entries(data::DataKVMap, true) == loaded);
  data::DataKVMap = before;
}

// The shared tables are maps of texts written whole; a reader must get back
// exactly the texts that were valid UTF-8.
void sharedTable(std::string_view text) {
  std::string error;
  auto decoded = data::DecodeTextObject(text, &error);
  if (!decoded) {
    std::map<std::string, std::string> raw{{"/_ch1/_input/name", std::string(text)}};
    FUZZ_CHECK(nlohmann::json::accept(data::EncodeSortedObject(raw)));
    return;
  }
  auto again = data::DecodeTextObject(data::EncodeSortedObject(*decoded), &error);
  FUZZ_CHECK(again && *again == *decoded);
}

void sceneFile(std::string_view text) {
  boardRoot().Write(std::string(scene::scenePath) + "fuzz", text);
  const auto check = scene::CheckSceneFile("fuzz");
  if (check.valid) FUZZ_CHECK(check.bytes == text && check.values.count("/_system/_default/dataVersion"));
}

// Refused: the slot is untouched. Taken: every text of the file is in the
// slot, and the slot saved and loaded into an empty one comes back the same.
void libraryFile(std::string_view text) {
  const scene::LibKind* kind = scene::FindLibKind("peqLib");
  FUZZ_CHECK(kind);
  boardRoot().Write(std::string(scene::libDir) + kind->kind + "3", text);
  data::MixerStateGuard guard(data::MixerStateMutex);
  data::LibSlot& slot = (*kind->slots)[3];
  const data::LibSlot before = slot;
  if (scene::LoadLibFromFile(*kind, 3)) {
    FUZZ_CHECK(slot == before);
    return;
  }
  std::string error;
  const auto doc = data::ParseJsonObject(text, &error);
  FUZZ_CHECK(doc);
  for (const auto& [key, value] : doc->items())
    if (value.is_string()) FUZZ_CHECK(slot.count(key) && slot.at(key) == value.get<std::string>());
  const data::LibSlot loaded = slot;
  scene::SaveLibToFile(*kind, 3);
  slot.clear();
  FUZZ_CHECK(!scene::LoadLibFromFile(*kind, 3) && slot == loaded);
  slot = before;
}

void libNameFile(std::string_view text) {
  std::string error;
  const auto names = scene::DecodeLibName(text, &error);
  if (!names) return;
  const auto again = scene::DecodeLibName(scene::EncodeLibName(*names), &error);
  const auto lists = [](const scene::LibName& n) {
    return std::tie(n.PeqLib, n.DynLib, n.RevLib, n.ModLib, n.DelayLib, n.GeqLib);
  };
  FUZZ_CHECK(again && lists(*again) == lists(*names));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  fuzzsupport::BuildMixerOnce();
  (void)boardRoot();
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 6) {
    case 0: (void)service::DecodeSysConfig(text); break;
    case 1: autoSave(text); break;
    case 2: sharedTable(text); break;
    case 3: sceneFile(text); break;
    case 4: libraryFile(text); break;
    default: libNameFile(text);
  }
  return 0;
}
