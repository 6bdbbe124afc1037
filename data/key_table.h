// Interned parameter keys: every key of the parameter tables is stored once,
// in a few large blocks, and numbered densely in the order it was first
// entered. Maps over these numbers (data/param_map.h) then need no node, no
// key copy and no hash of their own per entry.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace data {

class KeyTable {
 public:
  using Id = uint32_t;
  static constexpr Id kNone = UINT32_MAX;

  // Number of key, entering it when new. The text it keeps never moves, so
  // views from Key() stay valid for the life of the table.
  Id Intern(std::string_view key);
  // Number of key, kNone when it was never entered.
  Id Find(std::string_view key) const;
  std::string_view Key(Id id) const { return keys_[id].text(); }
  size_t Size() const { return keys_.size(); }
  // Gives back what growing one key at a time reserved.
  void ShrinkToFit() { keys_.shrink_to_fit(); }
  // The 32-bit hash kept per key, from the standard hash of any width.
  static uint32_t hashOf(std::string_view key);

 private:
  struct Entry {
    const char* data;
    uint32_t size;
    uint32_t hash;
    std::string_view text() const { return {data, size}; }
  };
  size_t slotOf(std::string_view key, uint32_t hash) const;
  const char* store(std::string_view key);
  void grow();

  std::vector<Entry> keys_;
  std::vector<Id> slots_;  // open addressing, kNone when empty; at most half full
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t blockUsed_ = 0;
};

// The one table that the parameter store's maps share. Keys are entered while
// the store is built (InitDataMap); afterwards it is only read.
KeyTable& ParamKeys();

}  // namespace data
