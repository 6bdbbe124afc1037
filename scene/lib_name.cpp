/*
 * Keeps the display names of the preset slots in one global record, libName, and moves them
 * between the name file, that record and the store's name keys. LoadLibNameFile must fill the
 * record before ReadLibName copies it into the store; later changes to the record reach the file
 * through WriteLibName. Encoding and decoding walk the same table, so they agree on the keys.
 */
#include "scene/lib_name.h"

#include <nlohmann/json.hpp>

#include "data/json_text.h"
#include "data/store.h"
#include "logger/logger.h"
#include "platform/board_root.h"
#include "platform/file_util.h"
#include "platform/text.h"
#include "scene/scene_files.h"

namespace scene {

LibName libName;

namespace {

// Ties a JSON key to the record member that holds its list, so one loop can serve the six lists.
struct Field {
  const char* key;
  SlotNames LibName::*list;
};

// Field order of the record, which is also the order of the file's keys.
constexpr Field kFields[] = {
    {"PeqLib", &LibName::PeqLib}, {"DynLib", &LibName::DynLib},     {"RevLib", &LibName::RevLib},
    {"ModLib", &LibName::ModLib}, {"DelayLib", &LibName::DelayLib}, {"GeqLib", &LibName::GeqLib},
};

bool writeFreshFile() {
  // Reset before the write, so memory holds empty names even when no file can be written.
  libName = LibName{};
  std::string error;
  if (!platform::WriteFileAtomically(platform::BoardPath(libNamePath), EncodeLibName(libName), 0777, &error)) {
    LOG_INFO(error);
    return false;
  }
  return true;
}

}  // namespace

std::string EncodeLibName(const LibName& names) {
  nlohmann::ordered_json obj = nlohmann::ordered_json::object();
  for (const auto& f : kFields) obj[f.key] = names.*f.list;
  // The replace handler puts U+FFFD in place of bytes that are not valid UTF-8; the default one
  // would throw on such a name.
  return obj.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<LibName> DecodeLibName(std::string_view text, std::string* error) {
  auto doc = data::ParseJsonObject(text, error);
  if (!doc) return std::nullopt;
  LibName names;
  for (const auto& [key, value] : doc->items()) {
    for (const auto& f : kFields) {
      // An unknown key is passed over, and a null list leaves the names as they are.
      if (!platform::EqualsNoCase(key, f.key) || value.is_null()) continue;
      if (!value.is_array()) {
        if (error) *error = key + " is not a list";
        return std::nullopt;
      }
      // Starts empty for each key: an array of 3 names fills indexes 0 to 2 and leaves 3 to 15
      // empty, while one of 20 is read up to index 15 and the rest is not even checked for type.
      SlotNames list;
      for (size_t i = 0; i < value.size() && i < list.size(); ++i) {
        if (!value[i].is_string()) {
          if (error) *error = key + " holds a name that is not text";
          return std::nullopt;
        }
        list[i] = value[i].get<std::string>();
      }
      names.*f.list = list;
    }
  }
  return names;
}

bool LoadLibNameFile() {
  const std::string path = platform::BoardPath(libNamePath);
  auto text = platform::ReadFile(path);
  if (!text) return writeFreshFile();
  LOG_INFO("Read lib name file");
  std::string error;
  auto decoded = DecodeLibName(*text, &error);
  if (!decoded) {
    LOG_INFO("Read lib name file err", error);
    platform::RemoveFile(path);
    return writeFreshFile();
  }
  libName = *decoded;
  LOG_INFO("Read lib name successfully");
  return true;
}

void WriteLibName() { WriteStateFile(platform::BoardPath(libNamePath), EncodeLibName(libName)); }

void ReadLibName() {
  const std::pair<const char*, const SlotNames*> kinds[] = {
      {"peqLib", &libName.PeqLib}, {"dynamicLib", &libName.DynLib}, {"reverbLib", &libName.RevLib},
      {"geqLib", &libName.GeqLib}, {"delayLib", &libName.DelayLib}, {"modulationLib", &libName.ModLib},
  };
  // Keys count from 1 and the array from 0, so element 0 of PeqLib goes to
  // "/_system/_peqLib/name1". A key the store lacks is added.
  for (int n = 1; n <= 16; ++n)
    for (const auto& [kind, names] : kinds)
      data::DataKVMap["/_system/_" + std::string(kind) + "/name" + std::to_string(n)] = (*names)[n - 1];
}

}  // namespace scene
