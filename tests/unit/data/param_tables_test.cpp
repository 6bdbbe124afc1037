/*
 * Checks the maps that the store builds from the parameter tables. A UI key leads through
 * UiToDataMap to a data key, and that key gives access to the value, range, format, DSP number and
 * flags in the other maps. The first tests walk whole maps for relations between them; the later
 * ones pin sizes and chosen entries. They need the maps filled by the StoreTest fixture, and a
 * change to the tables can require new expected numbers here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "data/param_tables.h"
#include "data/store.h"
#include "store_fixture.h"

namespace {

using data::DataKVMap;

// Every UI key, alias rows included, names a data key that lists it.
TEST_F(StoreTest, EveryUiKeyNamesADataKeyThatListsIt) {
  // Without this check an empty map would let the loop pass without testing anything.
  ASSERT_FALSE(data::UiToDataMap.empty());
  for (const auto& [ui, dk] : data::UiToDataMap) {
    const auto list = data::DataToUiMap.find(dk);
    ASSERT_NE(list, data::DataToUiMap.end()) << ui << " -> " << dk;
    EXPECT_NE(std::find(list->second.begin(), list->second.end(), ui), list->second.end()) << ui << " -> " << dk;
  }
}

// A DSP number is its module's base plus the parameter within it, and no two
// keys reach the same DSP parameter, but for one pair the tables give a
// single number: the bus and main inserts' slots 1 and 2.
TEST_F(StoreTest, EachKeyHasItsOwnDspNumberWithinItsModule) {
  std::map<int, std::string> owner;
  size_t numbered = 0;
  for (const auto& [key, number] : data::DataDspPara) {
    // A negative number marks a key without a DSP parameter, such as "/_ch1/_input/48v"; many keys
    // may share it.
    if (number < 0) continue;
    ++numbered;
    const std::string k(key);
    // The text up to the second slash is the module, "/_ch1" in "/_ch1/_output/fader". Asking for
    // parameter 0 gives the module's base, and each module has room for 65536 numbers.
    const int base = data::genDspPara(k.substr(0, k.find('/', 1)), "0");
    EXPECT_GE(number, base) << k;
    EXPECT_LT(number, base + 65536) << k;
    // emplace leaves an existing entry alone, so on a clash first still names the key that took
    // the number earlier.
    const auto [first, fresh] = owner.emplace(number, k);
    if (fresh) continue;
    // The one accepted case is slot 2 meeting a number that slot 1 of the same module already
    // holds. This depends on slot 1 being visited before slot 2.
    const std::string slot1 = k.ends_with("/_input/insertSlot2") ? k.substr(0, k.size() - 1) + "1" : "";
    EXPECT_EQ(first->second, slot1) << k << " shares DSP parameter " << number << " with " << first->second;
  }
  // Guards against a loop that passes because it skipped nearly everything.
  EXPECT_GT(numbered, 2000u);
}

// A numeric key starts inside its own range; the tables put three side-chain
// sources above theirs, and the store keeps them as given.
TEST_F(StoreTest, StoredValuesStartWithinTheirRanges) {
  // Channel 16, for example, starts at 30 while its maximum is 24.
  const std::set<std::string> givenAbove = {"/_ch14/_dynamic/sideChainSource", "/_ch15/_dynamic/sideChainSource",
                                            "/_ch16/_dynamic/sideChainSource"};
  size_t checked = 0;
  for (const auto& [key, value] : DataKVMap) {
    const auto format = data::DataFormat.find(key);
    const auto min = data::DataMin.find(key), max = data::DataMax.find(key);
    // Values that are not numeric, or lack one of the two bounds, are skipped before std::stod
    // could throw on them.
    if (format == data::DataFormat.end() || (format->second.view() != "int" && format->second.view() != "float"))
      continue;
    if (min == data::DataMin.end() || max == data::DataMax.end() || min->second.view().empty() ||
        max->second.view().empty())
      continue;
    ++checked;
    const double v = std::stod(std::string(value));
    const bool inside = std::stod(std::string(min->second.view())) <= v && v <= std::stod(std::string(max->second.view()));
    // The comparison works both ways: a listed key that comes to lie within its range fails as
    // well, so the list has to follow the tables.
    EXPECT_EQ(inside, !givenAbove.count(std::string(key))) << key << " = " << value;
  }
  EXPECT_GT(checked, 1000u);
}

TEST_F(StoreTest, MapSizesAfterInit) {
  EXPECT_EQ(DataKVMap.size(), 2550u + 8u);  // and the eight "sends safe" settings
  EXPECT_EQ(data::UiToDataMap.size(), 5139u);
  EXPECT_EQ(data::DataToUiMap.size(), 2736u);
  // Counts data keys that have UI keys but no starting value. 2736 - 408 = 2328 keys have both,
  // which leaves 2558 - 2328 = 230 values without a UI key.
  size_t withoutValue = 0;
  for (const auto& [key, list] : data::DataToUiMap) withoutValue += DataKVMap.count(key) == 0;
  EXPECT_EQ(withoutValue, 408u);
  EXPECT_EQ(data::DataDspPara.size(), 2328u + 50u);
  EXPECT_EQ(data::FxInserts.size(), 35u);
}

struct ValueCase {
  const char* key;
  const char* value;
};

TEST_F(StoreTest, InitialValues) {
  const ValueCase cases[] = {
      {"/_ch16/_dynamic/sideChainSource", "30"},
      {"/_ch1/_dynamic/sideChainSource", "0"},
      {"/_st1/_dynamic/sideChainSource", "0"},
      {"/_ch1/_send/sendLR", "1"},
      {"/_bus1/_send/sendLR", "0"},
      {"/_st1/_input/trimL", "0"},
      {"/_st2/_input/trimL", "-20"},
      {"/_st2/_input/trimR", "-20"},
      {"/_st2/_input/trim", "1"},
      {"/_ch3/_ui/name", "CH3"},
      {"/_st2/_ui/name", "ST2"},
      {"/_vca6/_ui/name", "DCA6"},
      {"/_bus8/_ui/name", "BUS8"},
      {"/_masterlr/_ui/name", "LR"},
      {"/_vca1/_output/fader", "0"},
      {"/_ch1/_peq/peqHf", "1"},
      {"/_bus1/_peq/peqHf", "0"},
      {"/_bus1/_input/insertSlot2", "off"},
      {"/_reverb1/_reverb/reverbTime", "50"},
      {"/_geq2/_geq/geqGain31", "0"},
      {"/_monitor/_osc/freq", "1000"},
      {"/_dspsys/_default/masterMute", "1"},
      {"/_system/_default/apPwd", "90817263"},
      {"/_system/_default/sampleRate", "48"},
      {"/_system/_user/slot16", "ch16"},
      {"/_routing/_localOut/out6", "bus5R"},
      {"/_routing/_input/st2L", "usbL"},
      {"/_recorder/_transport/mode", "loopAll"},
  };
  for (const auto& c : cases) {
    // Stops with the key's name, where at() would only throw on a missing key.
    ASSERT_TRUE(DataKVMap.count(c.key)) << c.key;
    EXPECT_EQ(DataKVMap.at(c.key), c.value) << c.key;
  }
  // This key has no starting value although it is a listed UI key, so it is one of those counted
  // as withoutValue.
  EXPECT_FALSE(DataKVMap.count("/_reverb2/_modulation/modulationSpeed"));
  EXPECT_FALSE(data::DataDefault.count("/_system/_default/apSsid"));
}

TEST_F(StoreTest, RangesAndSteps) {
  // The two stereo inputs have different trim ranges, -20 to 20 and -40 to 0. Their starting
  // values, 0 and -20, are the middle of each.
  EXPECT_EQ(data::DataMin.at("/_st1/_input/trimL"), "-20");
  EXPECT_EQ(data::DataMax.at("/_st1/_input/trimL"), "20");
  EXPECT_EQ(data::DataMin.at("/_st2/_input/trimL"), "-40");
  EXPECT_EQ(data::DataMax.at("/_st2/_input/trimL"), "0");
  EXPECT_EQ(data::DataMax.at("/_ch16/_dynamic/sideChainSource"), "24");
  EXPECT_EQ(data::DataStepMethod.at("/_ch1/_input/hpfFreq"), "mlog");
  EXPECT_EQ(data::DataPrecRough.at("/_ch1/_input/hpfFreq"), "0.0139794");
  // Bus insert slots: the alias rows, not the bare first rows, take effect.
  EXPECT_EQ(data::DataMax.at("/_bus3/_input/insertSlot2"), "8");
  EXPECT_EQ(data::DataDspPara.at("/_bus3/_input/insertSlot2"), 130 * 65536 + 1325);
  // The format can differ between neighbouring sends and between module kinds: bus 6 pan is "int"
  // on a channel but "float" on a bus.
  EXPECT_EQ(data::DataFormat.at("/_ch1/_send/sendBus6Pan"), "int");
  EXPECT_EQ(data::DataFormat.at("/_ch1/_send/sendBus5Pan"), "float");
  EXPECT_EQ(data::DataFormat.at("/_bus1/_send/sendBus6Pan"), "float");
}

TEST_F(StoreTest, DspParameterNumbers) {
  // Numbers are module * 65536 + parameter. The ones written out follow the same rule: 16713004 =
  // 255 * 65536 + 1324, 33555756 = 512 * 65536 + 1324 and 17825856 = 272 * 65536 + 64. Channel 1
  // has base 0, so its numbers are the bare parameters.
  const std::pair<const char*, int> cases[] = {
      {"/_masterlr/_output/fader", 16713004},
      {"/_ch1/_input/mute", 2},
      {"/_ch1/_output/fader", 1324},
      {"/_ch1/_input/48v", -1},
      {"/_ch1/_ui/name", -1},
      {"/_st2/_peq/peqLfQ", 17 * 65536 + 107},
      {"/_bus5/_send/sendBus8Pan", 132 * 65536 + 707},
      {"/_vca1/_output/fader", 33555756},
      {"/_reverb2/_reverb/reverbLink", 257 * 65536},
      {"/_geq1/_geq/geqGain31", 256 * 65536 + 97},
      {"/_monitor/_solo/aflTrim", 273 * 65536 + 137},
      {"/_dspsys/_mg/mg2", 274 * 65536 + 33},
      {"/_routing/_input/ch1", 17825856},
      {"/_routing/_preset/reset", -1},
  };
  for (const auto& [key, number] : cases) {
    ASSERT_TRUE(data::DataDspPara.count(key)) << key;
    EXPECT_EQ(data::DataDspPara.at(key), number) << key;
  }
}

TEST_F(StoreTest, GenDspPara) {
  EXPECT_EQ(data::genDspPara("/_ch1", "-2"), -1);
  EXPECT_EQ(data::genDspPara("/_ch1", ""), -1);
  EXPECT_EQ(data::genDspPara("/_ch1", "12x"), -1);
  // This number does not fit in a 32-bit int and must give -1, not a wrapped value.
  EXPECT_EQ(data::genDspPara("/_ch1", "99999999999"), -1);
  EXPECT_EQ(data::genDspPara("/_vca1", "1324"), 33555756);
  EXPECT_EQ(data::genDspPara("/_routing", "64"), 17825856);
  EXPECT_EQ(data::genDspPara("/_nosuch", "7"), 7);  // unknown module counts as 0
}

TEST_F(StoreTest, UiKeyAliases) {
  // Several UI keys can lead to one data key. On a channel sendLRGain is the output fader, while
  // on a bus it has a data key of its own.
  const std::pair<const char*, const char*> cases[] = {
      {"/_ch5/_send/sendLRGain", "/_ch5/_output/fader"},
      {"/_ch5/_sendTiny/sendLRGain", "/_ch5/_output/fader"},
      {"/_ch2/_outputTiny/sendLR", "/_ch2/_send/sendLR"},
      {"/_ch2/_peqKnob/peqHfGain", "/_ch2/_peq/peqHfGain"},
      {"/_bus5/_output/sendLRGain", "/_bus5/_send/sendLRGain"},
      {"/_masterlr/_outputTiny/sendLR", "/_masterlr/_send/sendLR"},
      {"/_vca2/_uiTiny/name", "/_vca2/_ui/name"},
      {"/_reverb1/_reverbTiny/reverbHsGain", "/_reverb1/_reverb/reverbHsGain"},
      {"/_monitor/_osc/on", "/_monitor/_osc/on"},
  };
  for (const auto& [ui, dk] : cases) {
    ASSERT_TRUE(data::UiToDataMap.count(ui)) << ui;
    EXPECT_EQ(data::UiToDataMap.at(ui), dk) << ui;
  }
  EXPECT_FALSE(data::UiToDataMap.count("/_system/_default/apSsid"));
  EXPECT_FALSE(data::UiToDataMap.count("/_reverb1/_delayTiny/delayLsFreq"));
}

TEST_F(StoreTest, UiKeyListsKeepRowOrder) {
  // Comparing vectors checks the order too: the alias rows under "_send" come before the fader's
  // own key.
  EXPECT_EQ(data::DataToUiMap.at("/_ch1/_output/fader"),
            (std::vector<std::string_view>{"/_ch1/_send/sendLRGain", "/_ch1/_sendTiny/sendLRGain",
                                           "/_ch1/_output/fader", "/_ch1/_outputTiny/fader"}));
  EXPECT_EQ(data::DataToUiMap.at("/_reverb2/_modulation/modulationSpeed"),
            (std::vector<std::string_view>{"/_reverb2/_modulation/modulationSpeed"}));
  EXPECT_EQ(data::DataToUiMap.at("/_ch1/_peq/peqHfGain").size(), 3u);
}

TEST_F(StoreTest, LinkFlagsRecallFlagsAndRoutes) {
  // Link flags are looked up by the key without its module, so one entry serves all channels;
  // recall flags use the full key.
  EXPECT_EQ(data::ChParaLinkFlag.at("/_output/fader"), 1);
  EXPECT_EQ(data::ChParaLinkFlag.at("/_input/48v"), 0);
  EXPECT_EQ(data::ChParaLinkFlag.at("/_dynamic/sideChainSource"), 0);
  EXPECT_TRUE(data::KeyRecallFlag.at("/_ch1/_output/fader"));
  EXPECT_TRUE(data::KeyRecallFlag.at("/_system/_user/slot3"));
  EXPECT_FALSE(data::KeyRecallFlag.at("/_system/_default/sampleRate"));
  EXPECT_FALSE(data::KeyRecallFlag.at("/_routing/_preset/reset"));
  EXPECT_TRUE(data::KeyRecallFlag.at("/_routing/_exOut/exOut16"));
  EXPECT_TRUE(data::KeyRecallFlag.at("/_recorder/_transport/mode"));
  // Route names do not have unique numbers: "st6R" and "usbR" both give 20, so a number cannot
  // always be turned back into one name.
  const std::pair<const char*, int> routes[] = {{"off", 0},    {"in16", 16},    {"st6R", 20},
                                                {"usbR", 20},  {"exIn1", 21},   {"bus4", 24},
                                                {"bus8R", 32}, {"masterL", 33}, {"monitorR", 36}};
  for (const auto& [name, n] : routes) EXPECT_EQ(data::RouteValue.at(name), n) << name;
  // The same kind of number as text: "bus5L" follows "bus4" at 24, and counting on through the
  // left and right sides reaches "bus8R" at 32.
  EXPECT_EQ(data::RouteValueString.at("bus5L"), "25");
}

TEST_F(StoreTest, InsertListAndLibraryDefaults) {
  EXPECT_EQ(data::FxInserts[26].Name, "/_busLR");
  EXPECT_EQ(data::FxInserts[26].DspModID, 255);
  EXPECT_EQ(data::FxInserts[34].Name, "geq2");
  EXPECT_EQ(data::FxInserts[34].DspModID, 263);
  // ID counts from 1 while the index counts from 0, so the last of the 35 entries, at index 34,
  // has ID 35.
  EXPECT_EQ(data::FxInserts[34].ID, 35);
  EXPECT_EQ(data::FxInserts[0].InsertSlotID, -1);
  EXPECT_EQ(data::LibPeq[15].size(), 19u);
  // Library entries are keyed without the module part, unlike the store's own keys.
  EXPECT_EQ(data::LibPeq[0].at("/_peq/peqHfFreq"), "4000");
  EXPECT_EQ(data::LibDyn[3].at("/_dynamic/compRatio"), "1.3");
  EXPECT_EQ(data::LibGeq[0].size(), 34u);
  EXPECT_EQ(data::LibDly[0].at("/_delay/delayFactor"), "8");
}

}  // namespace
