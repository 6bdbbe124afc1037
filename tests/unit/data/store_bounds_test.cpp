/*
 * Checks the limits on what the store accepts and on what goes into a saved file. The store is the
 * global DataKVMap, which the fixture sets up before each test that uses it. Entries go in through
 * StoreValue where its answer matters, or straight into the map where only the saving is under
 * test; saved files are checked by parsing the text of EncodePersistentStore. The last test needs
 * no store and holds JsonEscapedSize against the JSON library's own output.
 */
#include "data/store_bounds.h"

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "data/json_text.h"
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
    // Puts the six-byte value back for each case, so a refused write must leave a size of 6, not
    // the length an earlier case stored.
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
  // The set-up may already hold such keys, so the fill starts at their count and ends exactly at
  // the limit.
  for (size_t i = others; i < data::kMaxOtherKeys; ++i)
    ASSERT_TRUE(data::StoreValue("/_bogus" + std::to_string(i) + "/_x/y", "1"));
  EXPECT_FALSE(data::StoreValue("/_bogusNew/_x/y", "1"));
  EXPECT_FALSE(kv.contains("/_bogusNew/_x/y"));
  // The loop added this key last. Changing a held key adds none, so it must work even with the
  // count at its limit.
  EXPECT_TRUE(data::StoreValue("/_bogus" + std::to_string(data::kMaxOtherKeys - 1) + "/_x/y", "2"));
  EXPECT_TRUE(data::StoreValue("/_ch2/_output/fader", "-10"));
  EXPECT_EQ(kv.OtherCount(), data::kMaxOtherKeys);
}

TEST_F(StoreBoundsTest, FilesKeepOnlyKeysTheTablesOrTheServiceName) {
  auto& kv = data::DataKVMap;
  // Writing into the map directly bypasses StoreValue, so leaving out the made-up keys is up to
  // the encoder.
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

// Made-up keys under a real module travel into every saved file: what they
// add is bounded, the newest kept, and the keys the service and apps use on
// purpose are never crowded out.
TEST_F(StoreBoundsTest, KeysNoTableNamesAddABoundedShareToSavedFiles) {
  // Stored first, so it is older than the entries that get dropped and must survive regardless of
  // age.
  ASSERT_TRUE(data::StoreValue("/_system/_default/timezoneOffset", "3600000"));
  const std::string big(3000, '\x01');  // 18000 bytes as JSON: alone past the bound
  const std::string kib(1000, 'v');
  ASSERT_TRUE(data::StoreValue("/_system/_default/escaped", big));
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(data::StoreValue("/_system/_default/made" + std::to_string(i), kib));
  ASSERT_TRUE(data::StoreValue("/_recorder/_stat/newest", "n"));
  ASSERT_TRUE(data::StoreValue("/_ch2/_output/fader", "-10"));
  const auto saved = nlohmann::json::parse(data::EncodePersistentStore());

  size_t freeBytes = 0;
  // Adds up escaped key, escaped value and 2 bytes for colon and comma. For made39 that is 26 +
  // 1002 + 2 = 1030, so all forty would take about 41,000 bytes.
  for (const auto& [key, value] : saved.items())
    if (key.find("/made") != std::string::npos || key.find("/escaped") != std::string::npos ||
        key == "/_recorder/_stat/newest")
      freeBytes += nlohmann::json(key).dump().size() + nlohmann::json(value).dump().size() + 2;
  EXPECT_LE(freeBytes, data::kMaxFreeKeyFileBytes);
  struct Case {
    const char* key;
    bool kept;
  } cases[] = {{"/_system/_default/timezoneOffset", true}, {"/_ch2/_output/fader", true},
               {"/_recorder/_stat/newest", true},          {"/_system/_default/made39", true},
               {"/_system/_default/made30", true},         {"/_system/_default/made0", false},
               {"/_system/_default/escaped", false}};
  for (const auto& c : cases) EXPECT_EQ(saved.contains(c.key), c.kept) << c.key;
  EXPECT_EQ(saved["/_system/_default/timezoneOffset"], "3600000");
}

TEST(JsonEscapedSize, CountsWhatTheEncoderWritesAtMost) {
  struct Case {
    std::string text;
    size_t size;
  } cases[] = {{"", 0},          {"abc", 3},           {"\"\\", 4},      {"\n\t", 4},
               {"\x01", 6},     {std::string(1, '\0'), 6}, {"\xc3\xa9", 6}, {"\xff", 3}};
  for (const auto& c : cases) {
    EXPECT_EQ(data::JsonEscapedSize(c.text), c.size) << c.text;
    const std::string encoded = nlohmann::json(c.text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // The size is an upper limit: the two bytes of \xc3\xa9 count 3 each but are written
    // unchanged, while \xff does become a three-byte replacement character. The 2 subtracted are
    // the quotes.
    EXPECT_LE(encoded.size() - 2, data::JsonEscapedSize(c.text)) << c.text;
  }
}

}  // namespace
