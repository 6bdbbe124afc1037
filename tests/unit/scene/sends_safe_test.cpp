// Which keys are sends to which bus, and a recall's values with safe buses kept.
#include <gtest/gtest.h>

#include "data/state_lock.h"
#include "data/store.h"
#include "scene/sends_safe.h"

namespace scene {
namespace {

// SendBusOf returns 0 for a key that is no send to a bus. The number may be followed by a suffix
// or by nothing, but "sendBus12" must not be read as bus 1 with the suffix "2", and 0 and 9 lie
// outside the range.
TEST(SendsSafe, SendBusOfKeys) {
  const struct {
    const char* key;
    int bus;
  } cases[] = {
      {"/_ch1/_send/sendBus2Gain", 2}, {"/_ch16/_send/sendBus8", 8}, {"/_st2/_send/sendBus5Pan", 5},
      {"/_ch1/_send/sendBus2Pre", 2},  {"/_ch1/_send/sendLRPan", 0}, {"/_ch1/_send/sendBus9Gain", 0},
      {"/_ch1/_send/sendBus0", 0},     {"/_ch1/_send/sendBus12", 0}, {"/_ch1/_output/fader", 0},
      {"/_ch1/_send/sendBus", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(SendBusOf(c.key), c.bus) << c.key;
}

TEST(SendsSafe, OnlySafeBusesKeepTheirCurrentValues) {
  // The guard is held to the end, since the test reads and writes the shared DataKVMap throughout.
  data::MixerStateGuard guard(data::MixerStateMutex);
  data::DataKVMap["/_system/_default/sendsSafeBus2"] = "1";
  data::DataKVMap["/_system/_default/sendsSafeBus3"] = "0";
  data::DataKVMap["/_ch1/_send/sendBus2Gain"] = "-10";
  data::DataKVMap["/_ch1/_send/sendBus3Gain"] = "-11";
  std::map<std::string, std::string> scene{
      {"/_ch1/_send/sendBus2Gain", "-50"}, {"/_ch1/_send/sendBus3Gain", "-51"}, {"/_ch1/_output/fader", "-52"}};
  // True means that a value was replaced. Bus 2 is marked safe, so -50 gives way to the current
  // -10; bus 3 and the fader keep the scene's values.
  EXPECT_TRUE(KeepSafeSends(scene));
  EXPECT_EQ(scene["/_ch1/_send/sendBus2Gain"], "-10");
  EXPECT_EQ(scene["/_ch1/_send/sendBus3Gain"], "-51");
  EXPECT_EQ(scene["/_ch1/_output/fader"], "-52");
  EXPECT_FALSE(KeepSafeSends(scene));  // nothing left to replace
  // The map outlives this test, so the safe mark is taken back.
  data::DataKVMap["/_system/_default/sendsSafeBus2"] = "0";
}

}  // namespace
}  // namespace scene
