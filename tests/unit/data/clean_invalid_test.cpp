#include <gtest/gtest.h>

#include "data/persistence.h"
#include "store_fixture.h"

namespace {

TEST_F(StoreTest, CleanInvalidDataRemovesOnlyUnknownKeys) {
  auto& kv = data::DataKVMap;
  kv["/_ch1/_foo/bar"] = "1";
  kv["/_ch17/_output/fader"] = "0";
  kv["/_system/_bogus/x"] = "1";
  kv["/_system/_default/anything"] = "kept";
  kv["/_recorder/_stat/music"] = "3";
  kv["/_reverb2/_modulation/modulationSpeed"] = "120";  // listed UI key: valid
  const size_t before = kv.size();

  EXPECT_EQ(data::CleanInvalidData(), 3);
  EXPECT_EQ(kv.size(), before - 3);
  EXPECT_FALSE(kv.count("/_ch1/_foo/bar"));
  EXPECT_FALSE(kv.count("/_ch17/_output/fader"));
  EXPECT_FALSE(kv.count("/_system/_bogus/x"));
  EXPECT_EQ(kv.at("/_system/_default/anything"), "kept");
  EXPECT_EQ(kv.at("/_recorder/_stat/music"), "3");
  EXPECT_TRUE(kv.count("/_reverb2/_modulation/modulationSpeed"));
  EXPECT_EQ(data::CleanInvalidData(), 0);
}

}  // namespace
