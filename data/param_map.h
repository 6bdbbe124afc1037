// A map from parameter key to value for the parameter store. Keys of the
// shared key table (data/key_table.h) index a vector of values directly; any
// other key (a scene, an auto-save or an app may bring one) lives in a small
// ordinary map beside it. The interface is the part of std::unordered_map
// that the store's users need; entries come out as (key view, value) pairs in
// no particular order. Changes() counts the calls that may change an entry
// (operator[], at, erase, swap, clear); writes through an iterator are not
// counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "data/key_table.h"

namespace data {

template <class V>
class ParamMap {
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using Others = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;
  // A value in a struct, so that bool values are not packed into bits.
  struct Slot {
    V value{};
  };

  template <bool Const>
  class Iter {
    using Map = std::conditional_t<Const, const ParamMap, ParamMap>;
    using Other = std::conditional_t<Const, typename Others::const_iterator, typename Others::iterator>;

   public:
    using Value = std::conditional_t<Const, const V, V>;
    using value_type = std::pair<std::string_view, Value&>;
    using reference = value_type;
    using difference_type = std::ptrdiff_t;
    using iterator_category = std::forward_iterator_tag;
    struct Arrow {
      value_type entry;
      const value_type* operator->() const { return &entry; }
    };

    Iter() = default;
    Iter(Map* map, size_t id, Other other) : map_(map), id_(id), other_(other) { skipAbsent(); }
    // A mutable iterator converts to a constant one.
    template <bool C = Const, class = std::enable_if_t<C>>
    Iter(const Iter<false>& it) : map_(it.map_), id_(it.id_), other_(it.other_) {}

    reference operator*() const {
      if (id_ < map_->slots_.size()) return {ParamKeys().Key(static_cast<KeyTable::Id>(id_)), map_->slots_[id_].value};
      return {other_->first, other_->second};
    }
    Arrow operator->() const { return {**this}; }
    Iter& operator++() {
      if (id_ < map_->slots_.size()) {
        ++id_;
        skipAbsent();
      } else {
        ++other_;
      }
      return *this;
    }
    Iter operator++(int) {
      Iter before = *this;
      ++*this;
      return before;
    }
    bool operator==(const Iter& o) const { return id_ == o.id_ && other_ == o.other_; }

   private:
    friend class ParamMap;
    friend class Iter<true>;
    void skipAbsent() {
      while (id_ < map_->slots_.size() && !map_->present_[id_]) ++id_;
    }
    Map* map_ = nullptr;
    size_t id_ = 0;  // slots_.size() once past the interned keys
    Other other_{};
  };

 public:
  using key_type = std::string;
  using mapped_type = V;
  using iterator = Iter<false>;
  using const_iterator = Iter<true>;

  iterator begin() { return {this, 0, others_.begin()}; }
  iterator end() { return {this, slots_.size(), others_.end()}; }
  const_iterator begin() const { return {this, 0, others_.begin()}; }
  const_iterator end() const { return {this, slots_.size(), others_.end()}; }

  iterator find(std::string_view key) {
    const KeyTable::Id id = ParamKeys().Find(key);
    if (id == KeyTable::kNone) {
      auto it = others_.find(key);
      return it == others_.end() ? end() : iterator{this, slots_.size(), it};
    }
    return has(id) ? iterator{this, id, others_.end()} : end();
  }
  const_iterator find(std::string_view key) const { return const_cast<ParamMap*>(this)->find(key); }

  size_t count(std::string_view key) const { return find(key) != end() ? 1 : 0; }
  bool contains(std::string_view key) const { return count(key) != 0; }

  V& operator[](std::string_view key) {
    ++changes_;
    const KeyTable::Id id = ParamKeys().Find(key);
    if (id == KeyTable::kNone) {
      auto it = others_.find(key);
      if (it == others_.end()) it = others_.emplace(std::string(key), V{}).first;
      return it->second;
    }
    if (id >= slots_.size()) {
      slots_.resize(id + 1);
      present_.resize(id + 1);
    }
    if (!present_[id]) {
      present_[id] = true;
      ++interned_;
    }
    return slots_[id].value;
  }

  V& at(std::string_view key) {
    ++changes_;
    auto it = find(key);
    if (it == end()) throw std::out_of_range("no such parameter key: " + std::string(key));
    return (*it).second;
  }
  const V& at(std::string_view key) const { return const_cast<ParamMap*>(this)->at(key); }

  size_t erase(std::string_view key) {
    ++changes_;
    const KeyTable::Id id = ParamKeys().Find(key);
    if (id == KeyTable::kNone) {
      auto it = others_.find(key);
      if (it == others_.end()) return 0;
      others_.erase(it);
      return 1;
    }
    if (!has(id)) return 0;
    present_[id] = false;
    slots_[id].value = V{};
    --interned_;
    return 1;
  }

  size_t size() const { return interned_ + others_.size(); }
  // Entries under keys outside the key table.
  size_t OtherCount() const { return others_.size(); }
  bool empty() const { return size() == 0; }
  // Grows with every call that may have changed an entry: a saver compares it
  // with what it saw last.
  uint64_t Changes() const { return changes_; }

  void clear() {
    ++changes_;
    std::vector<Slot>().swap(slots_);
    std::vector<bool>().swap(present_);
    interned_ = 0;
    others_.clear();
  }

  void swap(ParamMap& other) noexcept {
    slots_.swap(other.slots_);
    present_.swap(other.present_);
    std::swap(interned_, other.interned_);
    others_.swap(other.others_);
    ++changes_;
    ++other.changes_;
  }

  // Gives back what growing one key at a time reserved beyond the last key.
  void shrink_to_fit() {
    slots_.shrink_to_fit();
    present_.shrink_to_fit();
  }

  friend bool operator==(const ParamMap& a, const ParamMap& b) {
    if (a.size() != b.size()) return false;
    for (const auto& [key, value] : a) {
      auto it = b.find(key);
      if (it == b.end() || !((*it).second == value)) return false;
    }
    return true;
  }

 private:
  bool has(KeyTable::Id id) const { return id < present_.size() && present_[id]; }

  std::vector<Slot> slots_;  // by key number
  std::vector<bool> present_;
  size_t interned_ = 0;  // present entries in slots_
  Others others_;
  uint64_t changes_ = 0;
};

}  // namespace data
