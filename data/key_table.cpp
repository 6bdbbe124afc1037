#include "data/key_table.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace data {
namespace {

// Keys are 10 to 40 bytes; a block holds a few thousand of them.
constexpr size_t kBlockSize = 64 * 1024;

}  // namespace

uint32_t KeyTable::hashOf(std::string_view key) {
  // Widened first: where size_t has 32 bits, shifting it by 32 is undefined.
  const uint64_t h = std::hash<std::string_view>{}(key);
  return static_cast<uint32_t>(h ^ (h >> 32));
}

size_t KeyTable::slotOf(std::string_view key, uint32_t hash) const {
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Id id = slots_[i];
    if (id == kNone) return i;
    const Entry& e = keys_[id];
    if (e.hash == hash && e.text() == key) return i;
  }
}

KeyTable::Id KeyTable::Find(std::string_view key) const {
  if (slots_.empty()) return kNone;
  return slots_[slotOf(key, hashOf(key))];
}

KeyTable::Id KeyTable::Intern(std::string_view key) {
  if (2 * (keys_.size() + 1) > slots_.size()) grow();
  const uint32_t hash = hashOf(key);
  const size_t slot = slotOf(key, hash);
  if (slots_[slot] != kNone) return slots_[slot];
  const Id id = static_cast<Id>(keys_.size());
  keys_.push_back({store(key), static_cast<uint32_t>(key.size()), hash});
  slots_[slot] = id;
  return id;
}

const char* KeyTable::store(std::string_view key) {
  if (blocks_.empty() || blockUsed_ + key.size() > kBlockSize) {
    // Not zeroed: the unused tail of the last block is never touched.
    blocks_.push_back(std::unique_ptr<char[]>(new char[std::max(kBlockSize, key.size())]));
    blockUsed_ = 0;
  }
  char* at = blocks_.back().get() + blockUsed_;
  std::memcpy(at, key.data(), key.size());
  blockUsed_ += key.size();
  return at;
}

void KeyTable::grow() {
  slots_.assign(slots_.empty() ? 1024 : 2 * slots_.size(), kNone);
  const size_t mask = slots_.size() - 1;
  for (Id id = 0; id < keys_.size(); ++id) {
    size_t i = keys_[id].hash & mask;
    while (slots_[i] != kNone) i = (i + 1) & mask;
    slots_[i] = id;
  }
}

KeyTable& ParamKeys() {
  // Never destroyed: maps of static storage may still read it at exit.
  static KeyTable* table = new KeyTable;
  return *table;
}

}  // namespace data
