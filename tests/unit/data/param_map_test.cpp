/*
 * Checks the table that numbers parameter keys, the table texts that are stored once, and the map
 * built on the key numbers. ParamKeys() is the one key table the maps share; building the store
 * enters its keys there, and a map also accepts keys that table has not seen. The ParamMap tests
 * therefore run on the store fixture and mix both kinds of key. Plain standard containers serve as
 * the model for the expected behaviour.
 */
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "data/json_text.h"
#include "data/key_table.h"
#include "data/param_map.h"
#include "data/store.h"
#include "data/table_text.h"
#include "store_fixture.h"

namespace {

using data::KeyTable;
using data::ParamKeys;
using data::ParamMap;

TEST(KeyTable, NumbersKeysDenselyAndKeepsTheirText) {
  KeyTable table;
  std::vector<std::string> keys;
  for (int i = 0; i < 5000; ++i) keys.push_back("/_module" + std::to_string(i % 97) + "/_sub/para" + std::to_string(i));
  // The first key gets number 0, and its view is held while thousands more are entered, to show
  // that growth does not move the text. The loop below enters the same key again and must get 0
  // back.
  const std::string_view first = table.Key(table.Intern(keys[0]));
  for (size_t i = 0; i < keys.size(); ++i) ASSERT_EQ(table.Intern(keys[i]), i);
  EXPECT_EQ(table.Size(), keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(table.Find(keys[i]), i);
    EXPECT_EQ(table.Key(static_cast<KeyTable::Id>(i)), keys[i]);
  }
  // Growing the index and the text blocks leaves earlier views valid.
  EXPECT_EQ(first.data(), table.Key(0).data());
  EXPECT_EQ(table.Intern(keys[42]), 42u);
  EXPECT_EQ(table.Size(), keys.size());
  // This text is only the beginning of keys such as "/_module1/_sub/para1", so a match on a prefix
  // would show up here.
  EXPECT_EQ(table.Find("/_module1/_sub/para"), KeyTable::kNone);
  EXPECT_EQ(table.Find(""), KeyTable::kNone);
  EXPECT_EQ(table.Intern(""), keys.size());
  EXPECT_EQ(table.Find(""), keys.size());
}

// The hash must tell keys apart on a 32-bit board as on the build machine,
// or every lookup walks the table.
TEST(KeyTable, HashesSpreadKeysOfTheTablesShape) {
  std::set<uint32_t> hashes;
  size_t keys = 0;
  for (int ch = 1; ch <= 40; ++ch) {
    for (const char* para : {"/_input/mute", "/_output/fader", "/_eq/band1Gain", "/_send/bus3"}) {
      hashes.insert(KeyTable::hashOf("/_ch" + std::to_string(ch) + para));
      ++keys;
    }
  }
  // 40 channels with 4 parameters make 160 keys; two collisions are tolerated, so at least 158
  // hashes must differ.
  EXPECT_GE(hashes.size(), keys - 2);
}

TEST(TableText, OneCopyPerTextSafeFromTemporaries) {
  data::TableText a = std::string("-7") + "6";  // the string is gone after this line
  const data::TableText b("-76");
  // Equal texts share one address, even when one of them came from a temporary string, so the text
  // must have been copied into lasting storage.
  EXPECT_EQ(a.view().data(), b.view().data());
  EXPECT_EQ(a, "-76");
  EXPECT_FALSE(a == "-7");
  EXPECT_EQ(data::TableText(), "");
  ParamMap<data::TableText> map;
  map["/_ch1/_output/fader"] = std::string("lin") + "ear";
  map["/_app/_own/key"] = "0.1";
  EXPECT_EQ(map.at("/_ch1/_output/fader"), "linear");
  // The output is sorted by key, not by entry: "/_app" was entered last and comes first.
  EXPECT_EQ(data::EncodeSortedObject(map), R"({"/_app/_own/key":"0.1","/_ch1/_output/fader":"linear"})");
}

class ParamMapTest : public StoreTest {
 protected:
  // Interned keys of the store and keys it has never seen.
  std::vector<std::string> mixedKeys() const {
    std::vector<std::string> keys;
    for (const auto& [key, uiKeys] : data::DataToUiMap) keys.emplace_back(key);
    for (int i = 0; i < 300; ++i) keys.push_back("/_app/_own/key" + std::to_string(i));
    return keys;
  }

  template <class V>
  static void expectSame(const ParamMap<V>& map, const std::unordered_map<std::string, V>& model) {
    // Compares in both directions. The walk over the map finds extra, repeated or wrong entries
    // without relying on their order; the walk over the model then shows that count, at and find
    // reach each key.
    ASSERT_EQ(map.size(), model.size());
    std::map<std::string, V> seen;
    for (const auto& [key, value] : map) {
      EXPECT_TRUE(seen.emplace(std::string(key), value).second) << "listed twice: " << key;
      auto it = model.find(std::string(key));
      ASSERT_NE(it, model.end()) << key;
      EXPECT_EQ(value, it->second) << key;
    }
    EXPECT_EQ(seen.size(), model.size());
    for (const auto& [key, value] : model) {
      ASSERT_TRUE(map.count(key)) << key;
      EXPECT_EQ(map.at(key), value) << key;
      EXPECT_EQ(map.find(key)->second, value) << key;
    }
  }
};

TEST_F(ParamMapTest, EveryStoreKeyIsInternedAndDataKeysComeFirst) {
  // Keys are collected from both maps because a data key may have UI keys but no value, or a value
  // but no UI keys. As the set holds distinct numbers from 0 up, its largest equals size - 1 only
  // if there is no gap.
  std::set<KeyTable::Id> dataIds;
  for (const auto& [key, uiKeys] : data::DataToUiMap) dataIds.insert(ParamKeys().Find(key));
  for (const auto& [key, value] : data::DataKVMap) dataIds.insert(ParamKeys().Find(key));
  ASSERT_FALSE(dataIds.count(KeyTable::kNone));
  // Data keys hold the first numbers, so that maps over them stay dense.
  EXPECT_EQ(*dataIds.rbegin(), dataIds.size() - 1);
  for (const auto& [ui, key] : data::UiToDataMap) {
    const KeyTable::Id id = ParamKeys().Find(ui);
    ASSERT_NE(id, KeyTable::kNone) << ui;
    // A UI key is either a data key itself or numbered after the last data key.
    EXPECT_TRUE(dataIds.count(id) || id >= dataIds.size()) << ui;
    EXPECT_TRUE(dataIds.count(ParamKeys().Find(key))) << key;
  }
  for (const auto& [key, uiKeys] : data::DataToUiMap)
    for (auto ui : uiKeys) EXPECT_NE(ParamKeys().Find(ui), KeyTable::kNone) << ui;
  // A rebuild enters no key twice.
  const size_t keys = ParamKeys().Size();
  data::InitDataMap();
  EXPECT_EQ(ParamKeys().Size(), keys);
}

// Random inserts, overwrites and erases of interned and unknown keys leave the
// map holding what an ordinary map would.
TEST_F(ParamMapTest, BehavesAsAnOrdinaryMap) {
  const auto keys = mixedKeys();
  ParamMap<std::string> map;
  std::unordered_map<std::string, std::string> model;
  // The fixed seed repeats the same sequence on each run, so a failure can be reproduced.
  std::mt19937 random(7);
  for (int step = 0; step < 20000; ++step) {
    const std::string& key = keys[random() % keys.size()];
    // Two of four outcomes write, one erases and one looks up, so the map fills while entries keep
    // disappearing.
    switch (random() % 4) {
      case 0:
      case 1: {
        // Every third step makes a long value, so both short strings and ones with their own heap
        // memory are overwritten and erased.
        const std::string value = std::to_string(step) + (step % 3 ? "" : " a value longer than a short string");
        map[key] = value;
        model[key] = value;
        break;
      }
      case 2: ASSERT_EQ(map.erase(key), model.erase(key)) << key; break;
      case 3:
        ASSERT_EQ(map.count(key), model.count(key)) << key;
        ASSERT_EQ(map.find(key) == map.end(), !model.count(key)) << key;
        break;
    }
  }
  expectSame(map, model);
}

TEST_F(ParamMapTest, UnknownKeysAndAbsentKeys) {
  ParamMap<int> map;
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(map.begin(), map.end());
  map["/_foo/_bar/baz"] = 7;
  map["/_ch1/_input/mute"] = 1;
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at("/_foo/_bar/baz"), 7);
  // The first key is known to the shared table but absent from this map, the second is unknown to
  // both; at() must throw for either.
  EXPECT_THROW(map.at("/_ch2/_input/mute"), std::out_of_range);
  EXPECT_THROW(map.at("/_foo/_bar/other"), std::out_of_range);
  EXPECT_EQ(map.count("/_ch2/_input/mute"), 0u);
  EXPECT_EQ(map.erase("/_ch2/_input/mute"), 0u);
  EXPECT_EQ(map.erase("/_foo/_bar/other"), 0u);
  // Reading through operator[] enters the key with an empty value, as before.
  EXPECT_EQ(map["/_ch2/_input/mute"], 0);
  EXPECT_EQ(map["/_foo/_new/key"], 0);
  EXPECT_EQ(map.size(), 4u);
  // Looking up unknown keys never enters them into the shared table.
  const size_t keys = ParamKeys().Size();
  EXPECT_EQ(map.count("/_foo/_bar/baz"), 1u);
  EXPECT_EQ(ParamKeys().Size(), keys);
  map.clear();
  EXPECT_EQ(map.size(), 0u);
  EXPECT_EQ(map.begin(), map.end());
}

TEST_F(ParamMapTest, BoolValuesAreReferences) {
  ParamMap<bool> map;
  // Binding a bool& compiles only if the map stores real bool objects, not packed bits as
  // std::vector<bool> does.
  bool& flag = map["/_ch1/_output/fader"];
  flag = true;
  EXPECT_TRUE(map.at("/_ch1/_output/fader"));
  for (const auto& [key, value] : map) EXPECT_TRUE(value) << key;
}

TEST_F(ParamMapTest, CopiesCompareByContent) {
  // This is an independent copy: later changes to the store must not reach it, or the comparisons
  // below would show no difference.
  const auto before = data::DataKVMap;
  EXPECT_EQ(before, data::DataKVMap);
  data::DataKVMap["/_ch1/_input/mute"] = "1";
  EXPECT_NE(before, data::DataKVMap);
  // Putting the old value back restores equality, so the comparison looks at content and not at
  // the history of changes.
  data::DataKVMap["/_ch1/_input/mute"] = before.at("/_ch1/_input/mute");
  EXPECT_EQ(before, data::DataKVMap);
  data::DataKVMap["/_foo/_bar/baz"] = "";
  EXPECT_NE(before, data::DataKVMap);
  data::DataKVMap.erase("/_foo/_bar/baz");
  data::DataKVMap.erase("/_ch1/_input/mute");
  EXPECT_NE(before, data::DataKVMap);

  // The same entries entered in another order are equal; swap exchanges them.
  ParamMap<std::string> a, b;
  // One key is foreign to the store and two belong to it, entered in different orders, so equality
  // is tested for both kinds of key.
  for (const char* key : {"/_x/_y/z", "/_ch3/_output/fader", "/_ch1/_output/fader"}) a[key] = key;
  for (const char* key : {"/_ch1/_output/fader", "/_x/_y/z", "/_ch3/_output/fader"}) b[key] = key;
  EXPECT_EQ(a, b);
  ParamMap<std::string> empty;
  a.swap(empty);
  EXPECT_EQ(empty, b);
  EXPECT_TRUE(a.empty());
}

}  // namespace
