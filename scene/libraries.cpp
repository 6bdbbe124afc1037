/*
 * Saves a module's settings into numbered preset slots and recalls them onto a module, with one
 * file behind each slot. LibSaveLoad checks the command; saveSlot then copies store values into
 * the slot map and writes its file, while loadSlot replays the slot as change events through the
 * dispatcher. The keys already in the slot map decide which parameters take part, and both
 * directions check the keys they use against the store before they change anything.
 */
#include "scene/libraries.h"

#include "data/json_text.h"
#include "logger/logger.h"
#include "msg/dispatcher.h"
#include "msg/number_text.h"
#include "msg/segments.h"
#include "platform/board_root.h"
#include "platform/file_util.h"
#include "scene/scene_files.h"

namespace scene {
namespace {

// The strings must match the submodule names the commands arrive under. With effect false, as for
// peqLib and dynamicLib, keys ending in "Link" are recalled like the others.
constexpr LibKind kKinds[] = {
    {"peqLib", &data::LibPeq, &LibName::PeqLib, false},    {"dynamicLib", &data::LibDyn, &LibName::DynLib, false},
    {"reverbLib", &data::LibRev, &LibName::RevLib, true},  {"geqLib", &data::LibGeq, &LibName::GeqLib, true},
    {"delayLib", &data::LibDly, &LibName::DelayLib, true}, {"modulationLib", &data::LibMod, &LibName::ModLib, true},
};

// libID is the index from 0, not the number in the command: slot 5 of peqLib is kept in the file
// "peqLib4".
std::string slotPath(const LibKind& kind, int libID) {
  return platform::BoardPath(libDir + std::string(kind.kind) + std::to_string(libID));
}

// A slot key's block and parameter ("/_peq", "/peqHfGain"); false for a key
// with fewer than two path elements.
bool splitSlotKey(const std::string& key, std::string& block, std::string& para) {
  auto parts = msg::SplitSegments(key);
  if (parts.size() < 2) return false;
  block = parts[0];
  para = parts[1];
  return true;
}

// Link keys of an effect block rewrite the insert chain: they stay in the
// slot but are not recalled.
bool recalled(const LibKind& kind, const std::string& para) { return !(kind.effect && para.ends_with("Link")); }

bool inStore(const std::string& key) { return data::DataKVMap.count(key) != 0; }

void saveSlot(const LibKind& kind, int slot, const std::string& module) {
  data::LibSlot& values = (*kind.slots)[slot];
  // A full pass of checks comes first, so a refused save leaves both slot and file as they were.
  // It also means that the lookup with [] further down cannot add a key to the store.
  for (const auto& [key, value] : values) {
    if (!inStore(module + key)) {
      LOG_WARN("Lib save refused, no such key", module + key);
      return;
    }
  }
  for (auto& [key, value] : values) value = data::DataKVMap[module + key];
  SaveLibToFile(kind, slot);
}

void loadSlot(const LibKind& kind, const msg::UiEventParsed& event, int slot, const std::string& module) {
  struct Change {
    std::string block, para, value;
  };
  // Gathered before anything is sent, so a missing key refuses the whole recall instead of leaving
  // the module half changed. The slot map is also no longer being walked while the handler runs.
  std::vector<Change> changes;
  for (const auto& [key, value] : (*kind.slots)[slot]) {
    Change c{{}, {}, value};
    // Keys skipped here are not looked up in the store, so a "Link" key the module lacks does not
    // block the recall of an effect.
    if (!splitSlotKey(key, c.block, c.para) || !recalled(kind, c.para)) continue;
    if (!inStore(module + c.block + c.para)) {
      LOG_WARN("Lib load refused, no such key", module + c.block + c.para);
      return;
    }
    changes.push_back(std::move(c));
  }
  // Each value goes the way of an app's change: store, DSP, apps, surface, links.
  for (auto& c : changes) {
    // Fields not set below carry over from the load command.
    msg::UiEventParsed change = event;
    change.EventType = "/dataChange";
    change.Client = "/dm";
    change.Module = module;
    change.Submodule = std::move(c.block);
    change.Para = std::move(c.para);
    change.Res = false;
    change.Payload.Value = std::move(c.value);
    msg::UIInputParsedEventHandle(change);
  }
}

}  // namespace

const LibKind* FindLibKind(const std::string& kind) {
  for (const auto& k : kKinds)
    if (kind == k.kind) return &k;
  return nullptr;
}

void LibSaveLoad(const msg::UiEventParsed& event) {
  LOG_DEBUG("Save or load lib", event.Client, event.Module + event.Submodule + event.Para, event.Payload.Value);
  // Drops the leading "/_", so "/_peqLib" becomes "peqLib". A submodule of two characters or fewer
  // gives "", which matches no kind.
  const LibKind* kind = FindLibKind(event.Submodule.size() > 2 ? event.Submodule.substr(2) : "");
  auto parts = msg::SplitSegments(event.Payload.Value);
  if (!kind || parts.size() != 2 || parts[0].size() < 2) return;
  const int n = msg::Int32OrZero(parts[1].substr(1));
  if (n < 1 || n > 16) return;
  // For "/ch3/5" the parts are "/ch3" and "/5": module becomes "/_ch3", n is 5 and the slot index
  // 4.
  const std::string module = "/_" + parts[0].substr(1);
  if (event.Para == "/load") {
    loadSlot(*kind, event, n - 1, module);
  } else if (event.Para == "/save") {
    saveSlot(*kind, n - 1, module);
  }
}

void SetLibSlotName(const msg::UiEventParsed& event) {
  const LibKind* kind = FindLibKind(event.Submodule.size() > 2 ? event.Submodule.substr(2) : "");
  if (!kind || event.Para.find("name") == std::string::npos) return;
  // The number starts after the five characters of "/name": "/name12" gives 12, stored at index
  // 11. With nothing after them n is 0 and the command is dropped.
  const int n = event.Para.size() > 5 ? msg::Int32OrZero(event.Para.substr(5)) : 0;
  if (n < 1 || n > 16) return;
  (libName.*(kind->names))[n - 1] = event.Payload.Value;
  WriteLibName();
}

void SaveLibToFile(const LibKind& kind, int libID) {
  WriteStateFile(slotPath(kind, libID), data::EncodeSortedObject((*kind.slots)[libID]));
}

std::optional<std::string> LoadLibFromFile(const LibKind& kind, int libID) {
  std::string error;
  auto text = platform::ReadFile(slotPath(kind, libID), &error);
  if (!text) return error;
  auto doc = data::ParseJsonObject(*text, &error);
  if (!doc) return error;
  // The file is merged into the map: a key it lacks keeps its present value, and a key it adds
  // takes part in later saves and recalls.
  data::LibSlot& values = (*kind.slots)[libID];
  for (const auto& [key, value] : doc->items()) {
    if (value.is_string()) values[key] = value.get<std::string>();
    else LOG_WARN("Lib slot value is not text", slotPath(kind, libID), key);
  }
  return std::nullopt;
}

void LoadLibraries() {
  // A slot without a file keeps its defaults silently; a warning is logged only when the file
  // exists but could not be used.
  for (int id = 0; id < 16; ++id)
    for (const auto& kind : kKinds)
      if (auto error = LoadLibFromFile(kind, id); error && platform::FileExists(slotPath(kind, id)))
        LOG_WARN("Lib slot file ignored", *error);
}

}  // namespace scene
