// What the parameter store keeps, and how much: every outside party can send
// a value or a key, so length and number are bounded here, where the store
// is written, and only keys the tables know reach a file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace data {

// Longest value a key keeps. Real values are numbers, modes and names of at
// most a few hundred bytes; a scene name is at most 255.
inline constexpr size_t kMaxStoredValueBytes = 4096;
// Keys that no table names (the service's own states, an app's made-up
// command) kept beside the table keys.
inline constexpr size_t kMaxOtherKeys = 256;
// What keys outside the tables (other than the few the service and apps use
// on purpose, such as "timezoneOffset") may add to a saved file, in bytes of
// JSON; beyond it the longest unchanged go first.
inline constexpr size_t kMaxFreeKeyFileBytes = 16 * 1024;

// A data key of the parameter tables, or the key of a system, routing or
// recorder row.
bool IsTableKey(std::string_view key);

// Keys that scenes, the auto-save and the shared copy keep: the table keys,
// and the service's own system and recorder states.
bool IsPersistentKey(std::string_view key);

// Stores value under key unless it is longer than kMaxStoredValueBytes, or
// the key is new, no table knows it and kMaxOtherKeys such keys are held
// already. False when refused, with one log line per episode.
bool StoreValue(std::string_view key, std::string value);

// The JSON object of the store's persistent keys, members in ascending order.
// Keys outside the tables come in newest first up to kMaxFreeKeyFileBytes
// (one log line per episode for what stays out).
std::string EncodePersistentStore();

}  // namespace data
