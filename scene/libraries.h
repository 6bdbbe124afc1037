// Preset libraries: 16 slots per kind of processing block, one file per slot,
// saved from one module and recalled onto any module of the same kind.
// Everything here runs with the mixer-state lock held.
#pragma once

#include <optional>
#include <string>

#include "data/store.h"
#include "msg/ui_event.h"
#include "scene/lib_name.h"

namespace scene {

inline constexpr const char* libDir = "/data/local/tmp/lib/";

struct LibKind {
  const char* kind;  // command submodule without "/_", and file-name prefix
  data::Library* slots;
  SlotNames LibName::*names;
  bool effect;  // an effect block: its "...Link" keys belong to the insert chain
};

// The six kinds in start-up load order; nullptr for an unknown kind.
const LibKind* FindLibKind(const std::string& kind);

// "/save" and "/load" of a kind's submodule; the value names module and
// slot, "/ch3/5". Refused, with a log line, unless every key the slot holds
// exists for that module in the store.
void LibSaveLoad(const msg::UiEventParsed& event);

// "/nameN" of a kind's submodule: the slot's display name.
void SetLibSlotName(const msg::UiEventParsed& event);

// Replaces the slot file of index libID (0-15) with the slot map.
void SaveLibToFile(const LibKind& kind, int libID);

// Reads the slot file over the slot map: its string values overwrite or add
// entries, anything else is skipped. The error when the file cannot be read
// or is not a JSON object; the map is then unchanged.
std::optional<std::string> LoadLibFromFile(const LibKind& kind, int libID);

// Start-up: every slot file over the defaults, slot by slot, kind by kind.
void LoadLibraries();

}  // namespace scene
