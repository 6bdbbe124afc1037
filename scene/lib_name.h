// Names shown for the preset-library slots, kept in "/data/local/tmp/libName".
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace scene {

using SlotNames = std::array<std::string, 16>;

struct LibName {
  SlotNames PeqLib, DynLib, RevLib, ModLib, DelayLib, GeqLib;
};

extern LibName libName;

inline constexpr const char* libNamePath = "/data/local/tmp/libName";

// Keys in field order, as the UI application reads them.
std::string EncodeLibName(const LibName& names);

// Keys matched without regard to case; a list of the wrong length is cut or
// padded to 16 names. nullopt with the error when the text does not decode.
std::optional<LibName> DecodeLibName(std::string_view text, std::string* error);

// Start-up's handling of the name file: read it, or write a fresh empty one
// when it is missing or does not decode. False when no file could be written.
bool LoadLibNameFile();

// Copies libName into the store's name keys. Caller holds the state lock.
void ReadLibName();

// Replaces the name file with libName; a failure is logged at Error level.
void WriteLibName();

}  // namespace scene
