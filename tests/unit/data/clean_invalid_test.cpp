/*
 * Checks which keys the store keeps when it is cleaned and what it holds after an auto-save is
 * applied. Both tests work on the shared DataKVMap and need the store that the StoreTest fixture
 * prepares.
 */
#include <gtest/gtest.h>

#include "data/persistence.h"
#include "store_fixture.h"

namespace {

TEST_F(StoreTest, CleanInvalidDataRemovesOnlyUnknownKeys) {
  auto& kv = data::DataKVMap;
  // Unknown are a group within a real channel, a channel number beyond the tables and a group
  // within the system module. Under "/_system/_default" even an unlisted name stays.
  kv["/_ch1/_foo/bar"] = "1";
  kv["/_ch17/_output/fader"] = "0";
  kv["/_system/_bogus/x"] = "1";
  kv["/_system/_default/anything"] = "kept";
  kv["/_recorder/_stat/music"] = "3";
  kv["/_reverb2/_modulation/modulationSpeed"] = "120";  // listed UI key: valid
  // Taken after the insertions, so the difference shows the removals alone.
  const size_t before = kv.size();

  EXPECT_EQ(data::CleanInvalidData(), 3);
  EXPECT_EQ(kv.size(), before - 3);
  EXPECT_FALSE(kv.count("/_ch1/_foo/bar"));
  EXPECT_FALSE(kv.count("/_ch17/_output/fader"));
  EXPECT_FALSE(kv.count("/_system/_bogus/x"));
  EXPECT_EQ(kv.at("/_system/_default/anything"), "kept");
  EXPECT_EQ(kv.at("/_recorder/_stat/music"), "3");
  EXPECT_TRUE(kv.count("/_reverb2/_modulation/modulationSpeed"));
  // A second pass finds nothing left to remove.
  EXPECT_EQ(data::CleanInvalidData(), 0);
}

// An auto-save written before the tables gained keys: the keys it has are
// taken as they are, the ones it lacks get their table defaults.
TEST_F(StoreTest, AutoSaveLackingKeysLeavesThemAtTheirDefaults) {
  auto& kv = data::DataKVMap;
  ASSERT_TRUE(data::ApplyAutoSave(
      R"({"/_system/_default/dataVersion":"1.0","/_ch1/_output/fader":"-10","/_ch1/_ui/name":"",)"
      R"("/_system/_default/timezoneOffset":"3600000"})"));
  struct Case {
    const char* key;
    std::string value;
  } cases[] = {{"/_ch1/_output/fader", "-10"},
               {"/_ch1/_ui/name", ""},
               {"/_system/_default/timezoneOffset", "3600000"},
               {"/_ch2/_output/fader", std::string(data::DataDefault.at("/_ch2/_output/fader"))},
               {"/_ch2/_ui/name", "CH2"},
               {"/_system/_default/sampleRate", "48"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(kv.contains(c.key)) << c.key;
    EXPECT_EQ(kv.at(c.key), c.value) << c.key;
  }
}

}  // namespace
