#include "data/store_bounds.h"

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "store_fixture.h"

namespace {

class StoreBoundsTest : public StoreTest {};

TEST_F(StoreBoundsTest, ValueLongerThanTheBoundIsRefusedAndTheOldOneKept) {
  auto& kv = data::DataKVMap;
  const std::string key = "/_ch1/_ui/name";
  ASSERT_TRUE(data::StoreValue(key, "Vocals"));
  struct Case {
    size_t length;
    bool stored;
  } cases[] = {{data::kMaxStoredValueBytes, true}, {data::kMaxStoredValueBytes + 1, false}, {1 << 20, false}};
  for (const auto& c : cases) {
    ASSERT_TRUE(data::StoreValue(key, "Vocals"));
    EXPECT_EQ(data::StoreValue(key, std::string(c.length, 'v')), c.stored) << c.length;
    EXPECT_EQ(kv.at(key).size(), c.stored ? c.length : 6u) << c.length;
  }
}

// Keys no table names are kept only up to their bound; table keys and keys
// already held are never refused for it.
TEST_F(StoreBoundsTest, KeysNoTableNamesAreBounded) {
  auto& kv = data::DataKVMap;
  const size_t others = kv.OtherCount();
  for (size_t i = others; i < data::kMaxOtherKeys; ++i)
    ASSERT_TRUE(data::StoreValue("/_bogus" + std::to_string(i) + "/_x/y", "1"));
  EXPECT_FALSE(data::StoreValue("/_bogusNew/_x/y", "1"));
  EXPECT_FALSE(kv.contains("/_bogusNew/_x/y"));
  EXPECT_TRUE(data::StoreValue("/_bogus" + std::to_string(data::kMaxOtherKeys - 1) + "/_x/y", "2"));
  EXPECT_TRUE(data::StoreValue("/_ch2/_output/fader", "-10"));
  EXPECT_EQ(kv.OtherCount(), data::kMaxOtherKeys);
}

TEST_F(StoreBoundsTest, FilesKeepOnlyKeysTheTablesOrTheServiceName) {
  auto& kv = data::DataKVMap;
  kv["/_bogus1/_x/y"] = "made up";
  kv["/_ch1/_foo/bar"] = "made up";
  kv["/_system/_default/timezoneOffset"] = "3600000";
  kv["/_ch2/_output/fader"] = "-10";
  const auto saved = nlohmann::json::parse(data::EncodePersistentStore());
  struct Case {
    const char* key;
    bool kept;
  } cases[] = {{"/_bogus1/_x/y", false},
               {"/_ch1/_foo/bar", false},
               {"/_system/_default/timezoneOffset", true},
               {"/_ch2/_output/fader", true},
               {"/_system/_scene/export", true}};
  for (const auto& c : cases) EXPECT_EQ(saved.contains(c.key), c.kept) << c.key;
}

}  // namespace
